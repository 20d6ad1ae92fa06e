/* SPDX-License-Identifier: MIT */
/* signal_shim.c - preloaded into igrp-convert by the interrupt tests: the
 * Nth fsync of a temporary file (a name starting with '.') raises a signal
 * first, so that the signal arrives while the temporary file exists.
 *   IGRP_SHIM_SIGNAL=15 IGRP_SHIM_AT=N
 * With IGRP_SHIM_RACE=1 as well, the handler's call of signal() (made once
 * it has removed the temporary files it knows of, just before it ends the
 * process) waits until another thread has created a temporary file with
 * mkostemp, then half a second more, while that thread's fsync of it
 * waits: the other threads go on while a handler runs, and a file they
 * create then must not be left behind. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int temporaries_synced, raised, created_after;

static int racing(void) { return getenv("IGRP_SHIM_RACE") && atomic_load(&raised); }

int mkostemp(char *template, int flags)
{
    int (*real)(char *, int) = (int (*)(char *, int))dlsym(RTLD_NEXT, "mkostemp");
    const int fd = real(template, flags);
    if (fd >= 0 && racing())
        atomic_store(&created_after, 1);
    return fd;
}

sighandler_t signal(int sig, sighandler_t handler)
{
    sighandler_t (*real)(int, sighandler_t) = (sighandler_t (*)(int, sighandler_t))dlsym(RTLD_NEXT, "signal");
    if (racing()) {
        for (int i = 0; i < 500 && !atomic_load(&created_after); ++i)
            usleep(10000);
        usleep(500000);
    }
    return real(sig, handler);
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    const char *sig = getenv("IGRP_SHIM_SIGNAL"), *at = getenv("IGRP_SHIM_AT");
    if (racing())
        sleep(5);  /* the process ends meanwhile */
    if (n > 0 && sig && at) {
        path[n] = '\0';
        const char *base = strrchr(path, '/');
        if (base && base[1] == '.' && atomic_fetch_add(&temporaries_synced, 1) + 1 == atoi(at)) {
            atomic_store(&raised, 1);
            raise(atoi(sig));
        }
    }
    return real(fd);
}
