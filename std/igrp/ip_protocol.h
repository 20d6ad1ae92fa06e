/* SPDX-License-Identifier: MIT */
/*
 * ip_protocol.h - routines on the tables of an IP routing protocol's
 * redistribution, exported by libigrp_network_attr_conv.so beside its
 * conversions.
 *
 * They name no IGRP attribute: they work on any OSPF redistribution table
 * (a table value whose rows are of child kind 0) that the caller has read
 * with Zel_Obj_Attr_Get and owns.  A host finds them by name, like the
 * conversions; igrp_redist_ospf_process_tag_convert calls them for each
 * IGRP process.  They keep no state and allocate nothing.
 */
#ifndef IGRP_IP_PROTOCOL_H
#define IGRP_IP_PROTOCOL_H

#include "host_interface.h"
#include "igrp_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the "Process Tag" of each row of source_table to the row of the
 * same position in the table *target_table designates, as text, except a
 * tag that reads exactly "0".  Rows are counted in the source table only;
 * a row missing on either side, or one whose tag cannot be read (absent
 * or unreadable), is skipped.  The rows are changed through the host:
 * write the target table back to make them reach its object.  *target_table
 * is only read.  Does nothing for a null target_table or when either
 * table is the invalid handle.
 *
 * What it relies on: a tag is read as a symbol, else with Zel_Obj_Attr_Get
 * as a number (an int, written in decimal), and the host writes an
 * attribute's own type.  The host's attribute definitions make "Process
 * Tag" a symbol or an integer; a tag of another type is not skipped: a
 * real or a text is read, and the int is whatever its first bytes hold
 * (the storage has room for either), and a table would make the read
 * create a value handle that this routine does not know to release. */
IGRP_API void ip_protocol_ospf_process_tag_convert(Zel_Obj *target_table,
                                                   Zel_Obj source_table);

/* Releases first, then second, each with Zel_Obj_Destroy unless it is the
 * invalid handle. */
IGRP_API void ip_protocol_zel_handles_destroy(Zel_Obj first, Zel_Obj second);

#ifdef __cplusplus
}
#endif

#endif /* IGRP_IP_PROTOCOL_H */
