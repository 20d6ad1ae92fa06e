/* signal_shim.c - preloaded into igrp-convert by the interrupt tests: the
 * Nth fsync of a temporary file (a name starting with '.') raises a signal
 * first, so that the signal arrives while the temporary file exists.
 *   IGRP_SHIM_SIGNAL=15 IGRP_SHIM_AT=N */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int temporaries_synced;

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const char *sig = getenv("IGRP_SHIM_SIGNAL"), *at = getenv("IGRP_SHIM_AT");
    if (n > 0 && sig && at) {
        path[n] = '\0';
        const char *base = strrchr(path, '/');
        if (base && base[1] == '.' && atomic_fetch_add(&temporaries_synced, 1) + 1 == atoi(at))
            raise(atoi(sig));
    }
    return real(fd);
}
