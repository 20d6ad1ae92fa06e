/* SPDX-License-Identifier: MIT */
/* A host that defines the host functions in its own executable, links
 * neither velkobj nor velkmsg, and loads the library by file name: the
 * library's calls must reach these definitions.  It is plain C and needs
 * nothing but the C library and libdl, so that the package test builds it
 * with a C compiler against the installed headers alone; hence its own
 * dlopen rather than the tests' loader (library.hpp). */
#include "host_interface.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

static int calls;            /* host calls received here */
static char last_warning[512];

int Zel_Obj_Attr_Exists(Zel_Obj obj, const char *name)
{
    (void)obj; (void)name;
    ++calls;
    return 0;                /* nothing exists in this host */
}
int Zel_Obj_Attr_Get(Zel_Obj obj, const char *path, void *out)
{
    (void)obj; (void)path; (void)out;
    ++calls;
    return 0;
}
int Zel_Obj_Attr_Set(Zel_Obj obj, const char *path, const void *value)
{
    (void)obj; (void)path; (void)value;
    ++calls;
    return 0;
}
int Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj target, const char *target_path,
                                   Zel_Obj source, const char *source_path)
{
    (void)target; (void)target_path; (void)source; (void)source_path;
    ++calls;
    return 0;
}
int Zel_Obj_Attr_Symbol_Get(Zel_Obj obj, const char *name, char *text)
{
    (void)obj; (void)name; (void)text;
    ++calls;
    return 0;
}
int Zel_Obj_Attr_Symbol_Set(Zel_Obj obj, const char *name, const char *symbol)
{
    (void)obj; (void)name; (void)symbol;
    ++calls;
    return 0;
}
void Zel_Obj_Destroy(Zel_Obj obj) { (void)obj; ++calls; }
int Zel_Obj_Invalid(Zel_Obj obj)
{
    static const Zel_Obj zero;
    ++calls;
    return memcmp(&obj, &zero, sizeof obj) == 0;
}
Zel_Obj Zel_Obj_Invalid_Get(void)
{
    Zel_Obj none;
    memset(&none, 0, sizeof none);
    ++calls;
    return none;
}
int Zel_Topo_Child_Count_Get(Zel_Obj obj, int kind) { (void)obj; (void)kind; ++calls; return 0; }
Zel_Obj Zel_Topo_Child_Get(Zel_Obj obj, int kind, int index)
{
    (void)obj; (void)kind; (void)index;
    return Zel_Obj_Invalid_Get();
}
int Zel_Msg_Warning(int code, const char *text, const char *detail, const char *hint)
{
    (void)code; (void)detail; (void)hint;
    ++calls;
    snprintf(last_warning, sizeof last_warning, "%s", text ? text : "");
    return 1;
}

int main(void)
{
    static const char *const entries[] = {
        "igrp_parameters_11_5_to_12_0_convert",
        "igrp_params_convert_70_to_80",
        "igrp_redist_ospf_process_tag_convert",
    };
    void *lib = dlopen(IGRP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    Zel_Obj object;
    memset(&object, 0x5a, sizeof object);
    for (unsigned i = 0; i < sizeof entries / sizeof entries[0]; ++i) {
        int (*convert)(Zel_Obj, Zel_Obj) = (int (*)(Zel_Obj, Zel_Obj))dlsym(lib, entries[i]);
        if (!convert) {
            fprintf(stderr, "%s not found\n", entries[i]);
            return 1;
        }
        const int before = calls;
        if (convert(object, object) != 1 || calls == before) {
            fprintf(stderr, "%s did not call this executable's host functions\n", entries[i]);
            return 1;
        }
    }
    /* Nothing exists here, so the 7.0 to 8.0 conversion warned with empty
     * name and model, through this executable's Zel_Msg_Warning. */
    if (strcmp(last_warning, "Object (, ) no longer has IGRP attributes.") != 0) {
        fprintf(stderr, "unexpected warning: \"%s\"\n", last_warning);
        return 1;
    }
    puts("the library called the host functions of the executable that loaded it");
    return 0;
}
