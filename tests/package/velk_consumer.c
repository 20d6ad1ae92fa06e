/* SPDX-License-Identifier: MIT */
/* A Windows host: links the installed library and the in-memory host (a
 * DLL's imports name their DLL, so the library's host functions are
 * velkobj.dll's and velkmsg.dll's), and calls an entry point with the
 * invalid handle: no attribute is found, nothing is done, and the result
 * is 1. */
#include "igrp_network_attr_conv.h"

#include <stdio.h>

int main(void)
{
    Zel_Obj none = Zel_Obj_Invalid_Get();
    int r = igrp_parameters_11_5_to_12_0_convert(none, none);
    printf("result %d\n", r);
    return r == 1 ? 0 : 1;
}
