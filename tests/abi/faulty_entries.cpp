// SPDX-License-Identifier: MIT
// faulty_entries.cpp - entry points that each break the calling contract in
// one way, so the harness test can show that every check catches its fault.
#include "host_interface.h"

#include <stdio.h>

#define FAULTY extern "C" __attribute__((visibility("default")))

FAULTY int igrp_returns_zero(Zel_Obj, Zel_Obj) { return 0; }

FAULTY int igrp_leaks_value(Zel_Obj target, Zel_Obj)
{
    Zel_Obj params = Zel_Obj_Invalid_Get();
    Zel_Obj_Attr_Get(target, "IGRP Parameters", &params);
    return 1;
}

FAULTY int igrp_destroys_twice(Zel_Obj target, Zel_Obj)
{
    Zel_Obj params = Zel_Obj_Invalid_Get();
    if (Zel_Obj_Attr_Get(target, "IGRP Parameters", &params) == 1) {
        Zel_Obj_Destroy(params);
        Zel_Obj_Destroy(params);
    }
    return 1;
}

FAULTY int igrp_writes_source(Zel_Obj, Zel_Obj source)
{
    Zel_Obj_Attr_Symbol_Set(source, "name", "changed");
    return 1;
}

static int calls_made;

FAULTY int igrp_counts_calls(Zel_Obj target, Zel_Obj)
{
    char text[16];
    snprintf(text, sizeof text, "%d", ++calls_made);
    Zel_Obj_Attr_Set(target, "Calls", text);
    return 1;
}

static int warned;

FAULTY int igrp_warns_once(Zel_Obj, Zel_Obj)
{
    if (!warned++)
        Zel_Msg_Warning(0, "only the first time", 0, 0);
    return 1;
}

// Hands the caller back another handle than it passed.
FAULTY void ip_protocol_ospf_process_tag_convert(Zel_Obj *target_table, Zel_Obj)
{
    if (target_table && !Zel_Obj_Invalid(*target_table))
        *target_table = Zel_Obj_Invalid_Get();
}

// Releases the first handle only.
FAULTY void ip_protocol_zel_handles_destroy(Zel_Obj first, Zel_Obj)
{
    if (!Zel_Obj_Invalid(first))
        Zel_Obj_Destroy(first);
}
