// SPDX-License-Identifier: MIT
/*
 * route_policy.cpp - layout 11.5 to 12.0 of the IGRP router model.
 *
 * Layout 12.0 names the route map of a routing source redistributed into
 * an IGRP process "Route Map / Route Policy" where 11.5 had "Route Map".
 * For every IGRP process of the source, this copies the route map of each
 * redistributed routing source (the three single ones, then every instance
 * of each listed protocol) into the attribute of the new name on the
 * target, through Zel_Obj_Attr_Set_From_Obj_Attr.  Nothing is reported:
 * a target without "IP Routing Parameters" or a source without "IGRP
 * Parameters" is left as it is.
 *
 * The host loads the library by file name and calls the entry point
 * igrp_parameters_11_5_to_12_0_convert(target, source), at the bottom.
 */
#include "igrp_network_attr_conv.h"

#include <stdio.h>

namespace {

struct RoutingSource {
    const char *name;  /* as it stands under "Routing Protocols" */
    bool list;         /* a table of instances rather than one block */
};

/* In the order the copies are made: the single sources before any list. */
const RoutingSource routing_sources[] = {
    {"Directly Connected", false},
    {"Static",             false},
    {"BGP",                false},
    {"IGRP",               true},
    {"EIGRP",              true},
    {"IS-IS",              true},
    {"RIP",                true},
    {"OSPF",               true},
};

constexpr int path_size = 256;  /* the longest path is under 140 characters */

/* Formats "<prefix>.Routing Protocols.<name>" into path and returns its
 * length, at most the buffer's size less one: the place where the rest of
 * each of that routing source's paths is appended. */
int igrp_route_map_base(char (&path)[path_size], const char *prefix,
                        const char *name)
{
    int n = snprintf(path, sizeof path, "%s.Routing Protocols.%s", prefix, name);
    if (n < 0)
        n = 0;
    return n < path_size ? n : path_size - 1;
}

/* Copies the route maps of one process's redistribution block: sprefix is
 * the block's path in the source, tprefix in the target.  Each routing
 * source's common part is formatted once; only the instance's index and the
 * attribute name follow per copy. */
void igrp_redist_route_map_convert(Zel_Obj target, const char *tprefix,
                                   Zel_Obj source, const char *sprefix)
{
    char spath[path_size];
    char tpath[path_size];

    for (const RoutingSource &rs : routing_sources) {
        const int sbase = igrp_route_map_base(spath, sprefix, rs.name);
        const int tbase = igrp_route_map_base(tpath, tprefix, rs.name);
        char *const stail = spath + sbase;
        char *const ttail = tpath + tbase;
        const size_t sroom = sizeof spath - sbase;
        const size_t troom = sizeof tpath - tbase;

        if (!rs.list) {
            snprintf(stail, sroom, ".Route Map");
            snprintf(ttail, troom, ".Route Map / Route Policy");
            Zel_Obj_Attr_Set_From_Obj_Attr(target, tpath, source, spath);
            continue;
        }
        /* A count that cannot be read is no instance at all: the host
         * leaves the integer as it was, so it starts at 0 for every list
         * and never carries over the count of the list before. */
        int count = 0;
        snprintf(stail, sroom, ".count");
        Zel_Obj_Attr_Get(source, spath, &count);
        for (int i = 0; i < count; ++i) {
            snprintf(stail, sroom, " [%d].Route Map", i);
            snprintf(ttail, troom, " [%d].Route Map / Route Policy", i);
            Zel_Obj_Attr_Set_From_Obj_Attr(target, tpath, source, spath);
        }
    }
}

}  // namespace

extern "C" IGRP_API int igrp_parameters_11_5_to_12_0_convert(Zel_Obj target,
                                                             Zel_Obj source)
{
    char sprefix[path_size];
    char tprefix[path_size];
    int processes = 0;

    if (!Zel_Obj_Attr_Exists(target, "IP Routing Parameters"))
        return 1;
    if (!Zel_Obj_Attr_Exists(source, "IGRP Parameters"))
        return 1;
    Zel_Obj_Attr_Get(source, "IGRP Parameters.Processes.count", &processes);
    for (int i = 0; i < processes; ++i) {
        snprintf(sprefix, sizeof sprefix,
                 "IGRP Parameters.Processes [%d].Process Parameters.Redistribution", i);
        /* Layout 12.0 keeps the block where 11.5 had it, so the target's
         * path is the source's; the helper still takes the two apart, as
         * each copy reads one object and writes the other (one object
         * when the host converts in place). */
        snprintf(tprefix, sizeof tprefix, "%s", sprefix);
        igrp_redist_route_map_convert(target, tprefix, source, sprefix);
    }
    return 1;
}
