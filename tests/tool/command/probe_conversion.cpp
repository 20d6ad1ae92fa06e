// SPDX-License-Identifier: MIT
// probe_conversion.cpp - a conversion library for the tool's tests of a
// summary printed while the conversion goes on.  Its route policy entry
// point writes eight texts of 400 characters to each target ("Note 0" to
// "Note 7"), so that each object's summary block is about 3.5 KB; for an
// object named "probe" it sends a warning saying how many bytes standard
// output's file held at that moment (read with fstat, so that standard
// output must be a regular file); for an object named "breach" it
// destroys the target's object handle, which the host's ledger records.
// It has no other entry point.
#include "host_interface.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

extern "C" __attribute__((visibility("default"))) int
igrp_parameters_11_5_to_12_0_convert(Zel_Obj target, Zel_Obj)
{
    char name[512] = "";
    Zel_Obj_Attr_Get(target, "name", name);
    const std::string note(400, 'n');
    for (int k = 0; k < 8; ++k) {
        const std::string attribute = "Note " + std::to_string(k);
        Zel_Obj_Attr_Set(target, attribute.c_str(), note.c_str());
    }
    if (std::string(name) == "probe") {
        struct stat st {};
        const long long held = fstat(1, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
        char text[64];
        std::snprintf(text, sizeof text, "standard output held %lld bytes", held);
        Zel_Msg_Warning(0, text, 0, 0);
    }
    if (std::string(name) == "breach")
        Zel_Obj_Destroy(target);
    return 1;
}
