/* SPDX-License-Identifier: MIT */
/* A host built as an MSVC-built host is (tests/windows/msvc_link.sh): an
 * object of the MSVC target, linked by lld-link against the installed
 * import libraries igrp_network_attr_conv.lib and velkobj.lib, with no
 * MinGW runtime.  Debian has no MSVC C runtime, so the program has its own
 * entry point and takes printf and exit from msvcrt.dll, declared here.
 * It calls an entry point with the invalid handle: nothing is found,
 * nothing done, and the result is 1. */
#include "igrp_network_attr_conv.h"

__declspec(dllimport) int printf(const char *format, ...);
__declspec(dllimport) void exit(int status);

void host_main(void)
{
    Zel_Obj none = Zel_Obj_Invalid_Get();
    int r = igrp_parameters_11_5_to_12_0_convert(none, none);
    printf("igrp_parameters_11_5_to_12_0_convert returned %d\n", r);
    exit(r == 1 ? 0 : 1);
}
