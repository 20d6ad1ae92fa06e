/* SPDX-License-Identifier: MIT */
/* plugin_host.c - a Windows host that keeps its plugins in a folder of
 * their own: it runs from app/, and app/plugins/ holds
 * igrp_network_attr_conv.dll with the host DLLs it imports from
 * (velkobj.dll, velkmsg.dll).  It loads the plugin by its full path in one
 * of three ways, given as its argument:
 *   plain          LoadLibraryExA(path, NULL, 0): the DLLs the plugin
 *                  imports are searched from the application's folder, not
 *                  the plugin's, so the load fails (error 126, a module
 *                  not found);
 *   altered        LOAD_WITH_ALTERED_SEARCH_PATH: the plugin's own folder
 *                  is searched first for what it imports;
 *   dll-directory  AddDllDirectory(plugins) and
 *                  LOAD_LIBRARY_SEARCH_DEFAULT_DIRS.
 * Once loaded it calls an entry point with the invalid handle (taken from
 * the velkobj.dll the plugin was bound to), checks that velkobj.dll came
 * from app/plugins/, unloads the plugin (and with it the host DLLs), and
 * prints one line of what happened. */
#define _WIN32_WINNT 0x0602
#include "host_interface.h"

#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    const char *mode = argc > 1 ? argv[1] : "";
    char folder[MAX_PATH], plugins[MAX_PATH], path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, folder, MAX_PATH);
    if (n == 0 || n == MAX_PATH)
        return 2;
    *strrchr(folder, '\\') = '\0';
    snprintf(plugins, sizeof plugins, "%s\\plugins", folder);
    snprintf(path, sizeof path, "%s\\igrp_network_attr_conv.dll", plugins);

    HMODULE lib = NULL;
    if (strcmp(mode, "plain") == 0) {
        lib = LoadLibraryExA(path, NULL, 0);
    } else if (strcmp(mode, "altered") == 0) {
        lib = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
    } else if (strcmp(mode, "dll-directory") == 0) {
        wchar_t wide[MAX_PATH];
        if (!MultiByteToWideChar(CP_ACP, 0, plugins, -1, wide, MAX_PATH) || !AddDllDirectory(wide)) {
            printf("%s: AddDllDirectory failed: error %lu\n", mode, GetLastError());
            return 1;
        }
        lib = LoadLibraryExA(path, NULL, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    } else {
        fprintf(stderr, "usage: plugin_host plain|altered|dll-directory\n");
        return 2;
    }
    if (!lib) {
        printf("%s: not loaded: error %lu\n", mode, GetLastError());
        return 1;
    }

    HMODULE obj = GetModuleHandleA("velkobj.dll");
    char obj_path[MAX_PATH] = "";
    if (obj)
        GetModuleFileNameA(obj, obj_path, MAX_PATH);
    Zel_Obj (*invalid)(void) = NULL;
    int (*convert)(Zel_Obj, Zel_Obj) = NULL;
    /* Through void (*)(void), the generic function pointer type. */
    if (obj)
        invalid = (Zel_Obj (*)(void))(void (*)(void))GetProcAddress(obj, "Zel_Obj_Invalid_Get");
    convert = (int (*)(Zel_Obj, Zel_Obj))(void (*)(void))GetProcAddress(lib, "igrp_params_convert_70_to_80");
    if (!invalid || !convert) {
        printf("%s: loaded, but without its entry point or velkobj.dll\n", mode);
        return 1;
    }
    if (_strnicmp(obj_path, plugins, strlen(plugins)) != 0 || obj_path[strlen(plugins)] != '\\') {
        printf("%s: velkobj.dll came from %s, not %s\n", mode, obj_path, plugins);
        return 1;
    }
    Zel_Obj none = invalid();
    if (convert(none, none) != 1) {
        printf("%s: igrp_params_convert_70_to_80 did not return 1\n", mode);
        return 1;
    }
    if (!FreeLibrary(lib) || GetModuleHandleA("velkobj.dll")) {
        printf("%s: the plugin or velkobj.dll stays loaded\n", mode);
        return 1;
    }
    printf("%s: loaded, converted, unloaded\n", mode);
    fflush(stdout);
    return 0;
}
