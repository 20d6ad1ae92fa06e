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

/* The length of what snprintf wrote into a buffer of room bytes, from the
 * count it returned: at most room less one, 0 for an error. */
size_t igrp_written(int n, size_t room)
{
    if (n < 0)
        return 0;
    return static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

/* Copies the route maps of one process's redistribution block: sprefix is
 * the block's path in the source, tprefix in the target.  The block's
 * "<prefix>.Routing Protocols." is formatted once into each path, a list's
 * name once after it; only a single source's name and attribute, or an
 * instance's index and the attribute, follow per copy. */
void igrp_redist_route_map_convert(Zel_Obj target, const char *tprefix,
                                   Zel_Obj source, const char *sprefix)
{
    char spath[path_size];
    char tpath[path_size];
    char *const sroot = spath + igrp_written(
        snprintf(spath, sizeof spath, "%s.Routing Protocols.", sprefix), sizeof spath);
    char *const troot = tpath + igrp_written(
        snprintf(tpath, sizeof tpath, "%s.Routing Protocols.", tprefix), sizeof tpath);
    const size_t sroot_room = sizeof spath - (sroot - spath);
    const size_t troot_room = sizeof tpath - (troot - tpath);

    for (const RoutingSource &rs : routing_sources) {
        if (!rs.list) {
            snprintf(sroot, sroot_room, "%s.Route Map", rs.name);
            snprintf(troot, troot_room, "%s.Route Map / Route Policy", rs.name);
            Zel_Obj_Attr_Set_From_Obj_Attr(target, tpath, source, spath);
            continue;
        }
        char *const stail = sroot + igrp_written(snprintf(sroot, sroot_room, "%s", rs.name), sroot_room);
        char *const ttail = troot + igrp_written(snprintf(troot, troot_room, "%s", rs.name), troot_room);
        const size_t sroom = sizeof spath - (stail - spath);
        const size_t troom = sizeof tpath - (ttail - tpath);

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
