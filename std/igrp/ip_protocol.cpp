// SPDX-License-Identifier: MIT
/*
 * ip_protocol.cpp - process tags of an OSPF redistribution table, and the
 * release of two table values.
 *
 * ip_protocol_ospf_process_tag_convert pairs the rows of two OSPF
 * redistribution tables by position and sets each target row's "Process
 * Tag" to the source row's, always as text: a symbol as it stands, an
 * integer in decimal.  A tag that reads exactly "0" is not copied, so the
 * target row keeps the tag it had.  ip_protocol_zel_handles_destroy
 * releases the two table values afterwards.  Neither names an IGRP
 * attribute: any caller holding two such tables can use them.
 *
 * The host loads the library by file name and finds both routines by name,
 * at the bottom; igrp_redist_ospf_process_tag_convert calls them too.
 */
#include "ip_protocol.h"

#include <stdio.h>
#include <string.h>

namespace {

constexpr int ospf_row_kind = 0;   /* child kind of an OSPF table's rows */
constexpr int tag_size = 1024;     /* a symbol is at most 1023 characters */
constexpr int host_text_size = 512;  /* a text read with Zel_Obj_Attr_Get */

/* Where a tag read as a number lands.  The host writes the attribute's own
 * type, not the one asked for: an int for an integer tag, but a real or a
 * text fills more than an int.  The storage has room and alignment for
 * any of them, so a tag of an unexpected type cannot overrun the frame;
 * only the int is used. */
union TagNumber {
    int number;                   /* an integer tag */
    double real;                  /* a real tag */
    char text[host_text_size];    /* a text tag */
};

/* Reads the tag of one source row into tag: its symbol, or its integer
 * formatted with "%d".  Returns 0 when it reads neither way. */
int ip_protocol_process_tag_get(Zel_Obj row, char (&tag)[tag_size])
{
    TagNumber value;

    memset(&value, 0, sizeof value);
    if (Zel_Obj_Attr_Symbol_Get(row, "Process Tag", tag))
        return 1;
    if (!Zel_Obj_Attr_Get(row, "Process Tag", &value))
        return 0;
    snprintf(tag, sizeof tag, "%d", value.number);
    return 1;
}

}  // namespace

extern "C" IGRP_API void ip_protocol_ospf_process_tag_convert(Zel_Obj *target_table,
                                                              Zel_Obj source_table)
{
    char tag[tag_size];
    Zel_Obj source_row = Zel_Obj_Invalid_Get();
    Zel_Obj target_row = Zel_Obj_Invalid_Get();

    memset(tag, 0, sizeof tag);
    if (!target_table)
        return;
    /* Rows are fetched through a copy: the caller's handle is only read. */
    Zel_Obj target = *target_table;
    if (Zel_Obj_Invalid(target) || Zel_Obj_Invalid(source_table))
        return;

    /* The source decides how many rows there are; a shorter target gives
     * invalid rows for the surplus, which are skipped below. */
    int rows = Zel_Topo_Child_Count_Get(source_table, ospf_row_kind);
    for (int i = 0; i < rows; ++i) {
        source_row = Zel_Topo_Child_Get(source_table, ospf_row_kind, i);
        target_row = Zel_Topo_Child_Get(target, ospf_row_kind, i);
        if (Zel_Obj_Invalid(source_row) || Zel_Obj_Invalid(target_row))
            continue;
        if (!ip_protocol_process_tag_get(source_row, tag))
            continue;
        /* Only the one-character text "0" means no tag to carry over. */
        if (strcmp(tag, "0") != 0)
            Zel_Obj_Attr_Set(target_row, "Process Tag", tag);
    }
}

extern "C" IGRP_API void ip_protocol_zel_handles_destroy(Zel_Obj first, Zel_Obj second)
{
    if (!Zel_Obj_Invalid(first))
        Zel_Obj_Destroy(first);
    if (!Zel_Obj_Invalid(second))
        Zel_Obj_Destroy(second);
}
