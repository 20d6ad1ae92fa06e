// SPDX-License-Identifier: MIT
/*
 * ospf_process_tag.cpp - the process tags of the OSPF processes that each
 * IGRP process redistributes.
 *
 * Every IGRP process has a redistribution table for OSPF, one row (of child
 * kind 0) per redistributed OSPF process, each with a "Process Tag".  For
 * every IGRP process of the source, this reads the OSPF table from the
 * source and from the target, copies the tags row by row into the target's
 * table with ip_protocol_ospf_process_tag_convert, writes that table back
 * to the target, and releases both values.  Nothing is reported: a process
 * whose OSPF table either side lacks is skipped.
 *
 * The host loads the library by file name and calls the entry point
 * igrp_redist_ospf_process_tag_convert(target, source), at the bottom.
 */
#include "igrp_network_attr_conv.h"
#include "ip_protocol.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int path_size = 1024;  /* the longest path is under 120 characters */

}  // namespace

extern "C" IGRP_API int igrp_redist_ospf_process_tag_convert(Zel_Obj target,
                                                             Zel_Obj source)
{
    char path[path_size];
    Zel_Obj source_table = Zel_Obj_Invalid_Get();
    Zel_Obj target_table = Zel_Obj_Invalid_Get();
    int processes = 0;

    memset(path, 0, sizeof path);
    /* A count that cannot be read leaves 0: no process, nothing read. */
    Zel_Obj_Attr_Get(source, "IGRP Parameters.Processes.count", &processes);
    for (int i = 0; i < processes; ++i) {
        snprintf(path, sizeof path,
                 "IGRP Parameters.Processes [%d].Process Parameters."
                 "Redistribution.Routing Protocols.OSPF", i);
        if (!Zel_Obj_Attr_Get(source, path, &source_table))
            continue;
        if (!Zel_Obj_Attr_Get(target, path, &target_table)) {
            Zel_Obj_Destroy(source_table);
            source_table = Zel_Obj_Invalid_Get();
            continue;
        }
        ip_protocol_ospf_process_tag_convert(&target_table, source_table);
        /* The rows were changed in the target's copy of the table: they
         * reach the target only when the copy is written back. */
        Zel_Obj_Attr_Set(target, path, &target_table);
        ip_protocol_zel_handles_destroy(target_table, source_table);
        /* No released handle is kept past the process it was read for. */
        source_table = Zel_Obj_Invalid_Get();
        target_table = Zel_Obj_Invalid_Get();
    }
    return 1;
}
