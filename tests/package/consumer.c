/* SPDX-License-Identifier: MIT */
/* A host that links the library at build time (pkg-config --libs
 * igrp_network_attr_conv, or CMake's igrp::igrp_network_attr_conv) and
 * defines the host functions itself, with nothing else: the linker exports
 * them to the library, which names no host library.  It converts an object
 * that has no attribute at all (not even a name) from 7.0 to 8.0 and expects the warning. */
#include "igrp_network_attr_conv.h"

#include <stdio.h>
#include <string.h>

static char warning[512];

/* Nothing exists in this host; the invalid handle is all zeros. */
int Zel_Obj_Attr_Exists(Zel_Obj obj, const char *name) { (void)obj; (void)name; return 0; }
int Zel_Obj_Attr_Get(Zel_Obj obj, const char *path, void *out) { (void)obj; (void)path; (void)out; return 0; }
int Zel_Obj_Attr_Set(Zel_Obj obj, const char *path, const void *value) { (void)obj; (void)path; (void)value; return 0; }
int Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj target, const char *target_path, Zel_Obj source,
                                   const char *source_path)
{
    (void)target; (void)target_path; (void)source; (void)source_path;
    return 0;
}
int Zel_Obj_Attr_Symbol_Get(Zel_Obj obj, const char *name, char *text) { (void)obj; (void)name; (void)text; return 0; }
int Zel_Obj_Attr_Symbol_Set(Zel_Obj obj, const char *name, const char *symbol) { (void)obj; (void)name; (void)symbol; return 0; }
void Zel_Obj_Destroy(Zel_Obj obj) { (void)obj; }
int Zel_Obj_Invalid(Zel_Obj obj)
{
    static const Zel_Obj zero;
    return memcmp(&obj, &zero, sizeof obj) == 0;
}
Zel_Obj Zel_Obj_Invalid_Get(void)
{
    Zel_Obj none;
    memset(&none, 0, sizeof none);
    return none;
}
int Zel_Topo_Child_Count_Get(Zel_Obj obj, int kind) { (void)obj; (void)kind; return 0; }
Zel_Obj Zel_Topo_Child_Get(Zel_Obj obj, int kind, int index) { (void)obj; (void)kind; (void)index; return Zel_Obj_Invalid_Get(); }
int Zel_Msg_Warning(int code, const char *text, const char *detail, const char *hint)
{
    (void)code; (void)detail; (void)hint;
    snprintf(warning, sizeof warning, "%s", text ? text : "");
    return 1;
}

int main(void)
{
    Zel_Obj router;
    memset(&router, 0x5a, sizeof router);
    int r = igrp_params_convert_70_to_80(router, router);
    printf("result %d, warning \"%s\"\n", r, warning);
    return r == 1 && strcmp(warning, "Object (, ) no longer has IGRP attributes.") == 0 ? 0 : 1;
}
