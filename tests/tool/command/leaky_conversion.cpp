// SPDX-License-Identifier: MIT
// leaky_conversion.cpp - a conversion library that breaks the host's
// calling contract on purpose, for the tool's tests: its route policy
// entry point reads the target's "IGRP Parameters" and never releases the
// value handle, which the host's ledger records as a leaked value, and
// sends a warning first, so that warnings come before the violation.  It
// has no other entry point.
#include "host_interface.h"

extern "C" __attribute__((visibility("default"))) int
igrp_parameters_11_5_to_12_0_convert(Zel_Obj target, Zel_Obj)
{
    Zel_Obj params;
    Zel_Msg_Warning(0, "leaking the value of IGRP Parameters", 0, 0);
    Zel_Obj_Attr_Get(target, "IGRP Parameters", &params);
    return 1;
}
