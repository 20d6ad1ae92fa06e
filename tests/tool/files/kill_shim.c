/* SPDX-License-Identifier: MIT */
/* kill_shim.c - preloaded into igrp-convert by the crash-point tests: each
 * call that changes a file or a folder (a file opened for writing or
 * created, written, flushed, linked, renamed, removed, its mode, owner,
 * times or attributes set, locked) is counted, and the Nth one ends the
 * process with SIGKILL before it is made, as the OOM killer or a power cut
 * would at that instant.
 *   IGRP_KILL_AT=N      the call that is never made (unset or 0: none)
 *   IGRP_KILL_SIGNAL=S  the signal sent there in place of SIGKILL; the call
 *       is then made once the signal's handler has run (it may not return)
 *   IGRP_KILL_COUNT=FILE  where the number of such calls made is written at
 *       exit, for a first run that learns how many points there are
 *   IGRP_KILL_BARRIER=FILE  at the first lock taken, the process creates
 *       FILE.PID and waits (10 s at most) until two such files exist: two
 *       runs started together have then both read a file and written its
 *       replacement before either replaces it
 *   IGRP_KILL_RUN=COMMAND  the shell runs COMMAND, and the tool waits for it,
 *       just before its first swap of two names (renameat2 with
 *       RENAME_EXCHANGE): another program's save in the last instant
 *   IGRP_NO_EXCHANGE=1  renameat2 with RENAME_EXCHANGE fails with EINVAL, as
 *       on a file system that cannot swap two names */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

static atomic_long calls;

static void point(void)
{
    const char *s = getenv("IGRP_KILL_AT");
    const long at = s ? atol(s) : 0;
    const long n = atomic_fetch_add(&calls, 1) + 1;
    if (at > 0 && n == at) {
        const char *sig = getenv("IGRP_KILL_SIGNAL");
        kill(getpid(), sig ? atoi(sig) : SIGKILL);
    }
}

__attribute__((destructor)) static void report(void)
{
    const char *path = getenv("IGRP_KILL_COUNT");
    if (!path)
        return;
    FILE *f = fopen(path, "w");
    if (f) {
        fprintf(f, "%ld\n", atomic_load(&calls));
        fclose(f);
    }
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static int changes(int flags) { return (flags & (O_CREAT | O_WRONLY | O_RDWR | O_TRUNC)) != 0; }

int openat(int dir, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (changes(flags))
        point();
    return REAL(openat)(dir, path, flags, mode);
}

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0;
    va_end(ap);
    if (changes(flags))
        point();
    return REAL(open)(path, flags, mode);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    if (fd > 2)
        point();
    return REAL(write)(fd, buf, n);
}

int fsync(int fd) { point(); return REAL(fsync)(fd); }
int fdatasync(int fd) { point(); return REAL(fdatasync)(fd); }
int fchmod(int fd, mode_t mode) { point(); return REAL(fchmod)(fd, mode); }
int fchown(int fd, uid_t u, gid_t g) { point(); return REAL(fchown)(fd, u, g); }
int futimens(int fd, const struct timespec t[2]) { point(); return REAL(futimens)(fd, t); }
int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags)
{
    point();
    return REAL(fsetxattr)(fd, name, value, size, flags);
}
int ftruncate(int fd, off_t len) { point(); return REAL(ftruncate)(fd, len); }
int link(const char *a, const char *b) { point(); return REAL(link)(a, b); }
int linkat(int da, const char *a, int db, const char *b, int flags)
{
    point();
    return REAL(linkat)(da, a, db, b, flags);
}
int rename(const char *a, const char *b) { point(); return REAL(rename)(a, b); }
int renameat(int da, const char *a, int db, const char *b)
{
    point();
    return REAL(renameat)(da, a, db, b);
}
int renameat2(int da, const char *a, int db, const char *b, unsigned flags)
{
    static atomic_int ran;
    const char *command = getenv("IGRP_KILL_RUN");
    if (command && (flags & RENAME_EXCHANGE) && atomic_exchange(&ran, 1) == 0)
        (void)!system(command);
    point();
    if ((flags & RENAME_EXCHANGE) && getenv("IGRP_NO_EXCHANGE")) {
        errno = EINVAL;
        return -1;
    }
    return REAL(renameat2)(da, a, db, b, flags);
}
int unlink(const char *path) { point(); return REAL(unlink)(path); }
int unlinkat(int dir, const char *path, int flags)
{
    point();
    return REAL(unlinkat)(dir, path, flags);
}

/* Whether two files FILE.* exist in FILE's folder. */
static int both_ready(const char *barrier)
{
    char folder[4096];
    snprintf(folder, sizeof folder, "%s", barrier);
    char *slash = strrchr(folder, '/');
    if (!slash)
        return 0;
    *slash = '\0';
    const char *base = slash + 1;
    const size_t n = strlen(base);
    DIR *d = opendir(folder);
    if (!d)
        return 0;
    int found = 0;
    const struct dirent *e;
    while ((e = readdir(d)))
        if (strncmp(e->d_name, base, n) == 0 && e->d_name[n] == '.')
            ++found;
    closedir(d);
    return found >= 2;
}

int flock(int fd, int op)
{
    static atomic_int waited;
    const char *barrier = getenv("IGRP_KILL_BARRIER");
    if (barrier && (op & LOCK_EX) && atomic_exchange(&waited, 1) == 0) {
        char mine[4200];
        snprintf(mine, sizeof mine, "%s.%d", barrier, (int)getpid());
        const int made = REAL(open)(mine, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (made >= 0)
            close(made);
        const struct timespec tick = {0, 5000000};
        for (int i = 0; i < 2000 && !both_ready(barrier); ++i)
            nanosleep(&tick, NULL);
    }
    point();
    return REAL(flock)(fd, op);
}
