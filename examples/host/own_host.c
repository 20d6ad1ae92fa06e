/* SPDX-License-Identifier: MIT */
/* own_host.c - a host that defines the host functions itself.
 *
 * It holds one router object, r1 of model igrp_router, with no IGRP
 * attributes at all; loads the conversion library by file name; converts
 * the router from layout 7.0 to 8.0; and prints the warning the library
 * sends back through Zel_Msg_Warning.
 *
 *   cc -rdynamic -o own_host own_host.c $(pkg-config --cflags igrp_network_attr_conv)
 *   ./own_host [LIBRARY]       (default: libigrp_network_attr_conv.so.0)
 *
 * -rdynamic exports the functions below from the executable, so that the
 * library binds to them when it is loaded: it names no host library, and
 * takes its host functions from the program that loads it.  Without
 * -rdynamic, dlopen fails with "undefined symbol: Zel_...". */
#include "host_interface.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Handles are the host's: here word[0] is 1 for the router, and the
 * invalid handle is all zeros. */
static Zel_Obj router(void)
{
    Zel_Obj h;
    memset(&h, 0, sizeof h);
    h.word[0] = 1;
    return h;
}

static int is_router(Zel_Obj obj) { return obj.word[0] == 1; }

/* The router's only attributes are its "name" and "model" texts. */
static const char *text_of(Zel_Obj obj, const char *path)
{
    if (!is_router(obj))
        return NULL;
    if (strcmp(path, "name") == 0)
        return "r1";
    if (strcmp(path, "model") == 0)
        return "igrp_router";
    return NULL;
}

int Zel_Obj_Attr_Exists(Zel_Obj obj, const char *name)
{
    return text_of(obj, name) != NULL;
}

int Zel_Obj_Attr_Get(Zel_Obj obj, const char *path, void *out)
{
    const char *text = text_of(obj, path);
    if (!text)
        return 0;
    snprintf((char *)out, 512, "%s", text);  /* a text: char[512] */
    return 1;
}

int Zel_Obj_Attr_Set(Zel_Obj obj, const char *path, const void *value)
{
    (void)obj; (void)path; (void)value;
    return 0;                                /* nothing is written here */
}

int Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj target, const char *target_path,
                                   Zel_Obj source, const char *source_path)
{
    (void)target; (void)target_path; (void)source; (void)source_path;
    return 0;
}

int Zel_Obj_Attr_Symbol_Get(Zel_Obj obj, const char *name, char *text)
{
    (void)obj; (void)name; (void)text;
    return 0;                                /* no symbols */
}

int Zel_Obj_Attr_Symbol_Set(Zel_Obj obj, const char *name, const char *symbol)
{
    (void)obj; (void)name; (void)symbol;
    return 0;
}

void Zel_Obj_Destroy(Zel_Obj obj) { (void)obj; }  /* no value handles */

int Zel_Obj_Invalid(Zel_Obj obj) { return obj.word[0] == 0; }

Zel_Obj Zel_Obj_Invalid_Get(void)
{
    Zel_Obj h;
    memset(&h, 0, sizeof h);
    return h;
}

int Zel_Topo_Child_Count_Get(Zel_Obj obj, int kind)
{
    (void)obj; (void)kind;
    return 0;
}

Zel_Obj Zel_Topo_Child_Get(Zel_Obj obj, int kind, int index)
{
    (void)obj; (void)kind; (void)index;
    return Zel_Obj_Invalid_Get();
}

int Zel_Msg_Warning(int code, const char *text, const char *detail, const char *hint)
{
    (void)code; (void)detail; (void)hint;
    printf("warning: %s\n", text);
    return 1;
}

int main(int argc, char **argv)
{
    const char *file = argc > 1 ? argv[1] : "libigrp_network_attr_conv.so.0";
    void *lib = dlopen(file, RTLD_NOW);
    if (!lib) {
        fprintf(stderr, "own_host: %s\n", dlerror());
        return 1;
    }
    int (*convert)(Zel_Obj, Zel_Obj);
    *(void **)&convert = dlsym(lib, "igrp_params_convert_70_to_80");
    if (!convert) {
        fprintf(stderr, "own_host: %s\n", dlerror());
        return 1;
    }
    int result = convert(router(), router());
    printf("igrp_params_convert_70_to_80 returned %d\n", result);
    dlclose(lib);
    return result == 1 ? 0 : 1;
}
