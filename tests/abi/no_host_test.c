/* SPDX-License-Identifier: MIT */
/* A program that defines no host function and links no host library
 * cannot load the library: dlopen fails, and its message names a host
 * function, whether the program asks for RTLD_NOW or RTLD_LAZY (the
 * library is bound whole when it is loaded).  The library names no host
 * library as needed, so the loader looks for none on the program's
 * behalf: the host functions must be the program's own. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

int main(void)
{
    static const int modes[] = {RTLD_NOW, RTLD_LAZY};
    for (unsigned i = 0; i < sizeof modes / sizeof modes[0]; ++i) {
        void *lib = dlopen(IGRP_LIBRARY_FILE, modes[i] | RTLD_LOCAL);
        if (lib) {
            fprintf(stderr, "the library loaded into a process without host functions (mode %d)\n",
                    modes[i]);
            return 1;
        }
        const char *why = dlerror();
        if (!why || !strstr(why, "undefined symbol: Zel_")) {
            fprintf(stderr, "dlopen failed, but not naming a host function: %s\n", why ? why : "(none)");
            return 1;
        }
        printf("%s\n", why);
    }
    return 0;
}
