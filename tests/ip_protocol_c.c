/* ip_protocol_c.c - the ip_protocol_ routines called from C, so that their
 * header is known to compile and link as C. */
#include "ip_protocol.h"

void ip_protocol_c_convert(Zel_Obj *target_table, Zel_Obj source_table);
void ip_protocol_c_destroy(Zel_Obj first, Zel_Obj second);

void ip_protocol_c_convert(Zel_Obj *target_table, Zel_Obj source_table)
{
    ip_protocol_ospf_process_tag_convert(target_table, source_table);
}

void ip_protocol_c_destroy(Zel_Obj first, Zel_Obj second)
{
    ip_protocol_zel_handles_destroy(first, second);
}
