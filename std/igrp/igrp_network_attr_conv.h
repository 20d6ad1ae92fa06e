/* SPDX-License-Identifier: MIT */
/*
 * igrp_network_attr_conv.h - entry points of the IGRP attribute layout
 * conversions.
 *
 * A host loads libigrp_network_attr_conv.so and finds these by name.  Each
 * takes the target object (written; also read for its checks, its name and
 * model, and every table it updates) and the source object (only read),
 * which may be the same object, and returns 1 on every path.  Problems
 * reach the host only as warning texts through Zel_Msg_Warning.  The
 * library keeps no state, allocates nothing and starts no threads.
 */
#ifndef IGRP_NETWORK_ATTR_CONV_H
#define IGRP_NETWORK_ATTR_CONV_H

#include "host_interface.h"
#include "igrp_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layout 11.5 to 12.0: copies each redistributed routing source's
 * "Route Map" to its "Route Map / Route Policy", for every IGRP process. */
IGRP_API int igrp_parameters_11_5_to_12_0_convert(Zel_Obj target, Zel_Obj source);

/* Layout 7.0 to 8.0: copies the eight separate IGRP attributes into
 * "IGRP Parameters" and enables its "Redistribution".  The old attributes
 * stay, so a second call copies them again: it puts back an edit made
 * since to a new attribute and repeats the warnings.  It reads "IGRP
 * Start Time" with Zel_Obj_Attr_Get as a real (a double): it relies on the
 * host's attribute definitions to make it one, since the host writes an
 * attribute's own type. */
IGRP_API int igrp_params_convert_70_to_80(Zel_Obj target, Zel_Obj source);

/* Copies the "Process Tag" of every OSPF redistribution row, process by
 * process, skipping tags that read "0", as text (see
 * ip_protocol_ospf_process_tag_convert in ip_protocol.h).  It relies on the
 * host's attribute definitions to make "Process Tag" a symbol or an
 * integer: the tag is read as a symbol, else as a number, and a tag of a
 * table type would make that read create a value handle that the library
 * does not know to release. */
IGRP_API int igrp_redist_ospf_process_tag_convert(Zel_Obj target, Zel_Obj source);

#ifdef __cplusplus
}
#endif

#endif /* IGRP_NETWORK_ATTR_CONV_H */
