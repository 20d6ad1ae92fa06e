/* SPDX-License-Identifier: MIT */
/* signal_shim.c - preloaded into igrp-convert by the interrupt tests: the
 * Nth fsync of a temporary file (a name starting with '.') raises a signal
 * first, so that the signal arrives while the temporary file exists.
 *   IGRP_SHIM_SIGNAL=15 IGRP_SHIM_AT=N
 * With IGRP_SHIM_RUN=COMMAND in place of IGRP_SHIM_SIGNAL, the Nth fsync
 * runs COMMAND with the shell and waits for it instead: another program's
 * change made between the tool's read of a file and its replacement.  With
 * IGRP_SHIM_OPENING=NAME in place of IGRP_SHIM_AT, COMMAND runs once, just
 * before the tool first opens a folder named NAME: a folder swapped for a
 * link while the walk runs.
 * With IGRP_SHIM_RACE=1 as well, the handler's call of signal() (made once
 * it has removed the temporary files it knows of, just before it ends the
 * process) waits until another thread has created a temporary file with
 * mkostemp, then half a second more, while that thread's fsync of it
 * waits: the other threads go on while a handler runs, and a file they
 * create then must not be left behind. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static atomic_int temporaries_synced, raised, created_after;

static int racing(void) { return getenv("IGRP_SHIM_RACE") && atomic_load(&raised); }

int openat(int dir, const char *name, int flags, ...)
{
    int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, "openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    const char *opening = getenv("IGRP_SHIM_OPENING"), *command = getenv("IGRP_SHIM_RUN");
    static atomic_int ran;
    if (opening && command && (flags & O_DIRECTORY) && strcmp(name, opening) == 0 && !atomic_exchange(&ran, 1))
        if (system(command) != 0)
            fprintf(stderr, "signal_shim: the command failed: %s\n", command);
    const int fd = real(dir, name, flags, mode);
    if (fd >= 0 && (flags & O_CREAT) && racing())
        atomic_store(&created_after, 1);
    return fd;
}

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
    const char *command = getenv("IGRP_SHIM_RUN");
    if (n > 0 && (sig || command) && at) {
        path[n] = '\0';
        const char *base = strrchr(path, '/');
        if (base && base[1] == '.' && atomic_fetch_add(&temporaries_synced, 1) + 1 == atoi(at)) {
            if (command) {
                if (system(command) != 0)
                    fprintf(stderr, "signal_shim: the command failed: %s\n", command);
            } else {
                atomic_store(&raised, 1);
                raise(atoi(sig));
            }
        }
    }
    return real(fd);
}
