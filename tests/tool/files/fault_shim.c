/* SPDX-License-Identifier: MIT */
/* fault_shim.c - preloaded into igrp-convert by the writer tests, to see
 * the writer's steps on its temporary files (".NAME~igrpKPID.XXXXXX") and make one
 * of them fail.
 *   IGRP_FAULT=fchmod|futimens|fsync|close|rename  the first such call on a
 *       temporary file fails with EIO (close closes the file first);
 *       IGRP_FAULT_NTH=N makes it the Nth
 *   IGRP_NO_LINK=1  linkat fails, as where /proc is missing
 *   IGRP_TRACE=FILE  appends a line for each fsync ("fsync PATH", the file
 *       or folder synced) and each rename ("rename FROM TO", renameat and
 *       renameat2 too, their names made paths through the folders' handles)
 *   IGRP_TRACE_THREAD=1  with IGRP_TRACE, each line ends in " (main)" or
 *       " (thread)", the thread that made the call, and the first write to
 *       a FIFO named by a path is traced too ("write PATH") */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static atomic_int failed;

/* Whether path names a temporary file: its last part ".NAME.XXXXXX". */
static int temporary(const char *path)
{
    const char *slash = strrchr(path, '/');
    const char *base = slash ? slash + 1 : path;
    const size_t n = strlen(base);
    return base[0] == '.' && n > 8 && base[n - 7] == '.';
}

static int fd_path(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

/* Whether this call, named call, on a temporary file is the one to fail. */
static int fails(const char *call, const char *path)
{
    const char *fault = getenv("IGRP_FAULT");
    if (!fault || strcmp(fault, call) != 0 || !temporary(path))
        return 0;
    const char *nth = getenv("IGRP_FAULT_NTH");
    return atomic_fetch_add(&failed, 1) + 1 == (nth ? atoi(nth) : 1);
}

static int fd_fails(const char *call, int fd)
{
    char path[4096];
    return fd_path(fd, path, sizeof path) && fails(call, path);
}

static void trace(const char *a, const char *b, const char *c)
{
    const char *file = getenv("IGRP_TRACE");
    if (!file)
        return;
    char line[8300];
    const char *thread = !getenv("IGRP_TRACE_THREAD") ? "" : gettid() == getpid() ? " (main)" : " (thread)";
    const int n = snprintf(line, sizeof line, "%s %s%s%s%s\n", a, b, c ? " " : "", c ? c : "", thread);
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, line, (size_t)n);
    int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_close(fd);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

int fchmod(int fd, mode_t mode)
{
    if (fd_fails("fchmod", fd)) {
        errno = EIO;
        return -1;
    }
    return REAL("fchmod", int (*)(int, mode_t))(fd, mode);
}

int futimens(int fd, const struct timespec times[2])
{
    if (fd_fails("futimens", fd)) {
        errno = EIO;
        return -1;
    }
    return REAL("futimens", int (*)(int, const struct timespec *))(fd, times);
}

int fsync(int fd)
{
    char path[4096];
    const int known = fd_path(fd, path, sizeof path);
    if (known)
        trace("fsync", path, NULL);
    if (known && fails("fsync", path)) {
        errno = EIO;
        return -1;
    }
    return REAL("fsync", int (*)(int))(fd);
}

int close(int fd)
{
    const int fail = fd_fails("close", fd);
    const int r = REAL("close", int (*)(int))(fd);
    if (fail) {
        errno = EIO;
        return -1;
    }
    return r;
}

int rename(const char *from, const char *to)
{
    trace("rename", from, to);
    if (fails("rename", from)) {
        errno = EIO;
        return -1;
    }
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

/* A name relative to a folder's handle, as a path. */
static void at_path(int dir, const char *name, char *path, size_t size)
{
    char folder[2048];
    if (name[0] == '/' || dir == AT_FDCWD || !fd_path(dir, folder, sizeof folder))
        snprintf(path, size, "%.2047s", name);
    else
        snprintf(path, size, "%.2047s/%.1024s", folder, name);
}

/* With IGRP_NO_LINK=1, a second name for a file cannot be made (as where
 * /proc is missing): the writer then copies a backup instead. */
int linkat(int fromdir, const char *from, int todir, const char *to, int flags)
{
    if (getenv("IGRP_NO_LINK")) {
        errno = ENOENT;
        return -1;
    }
    return REAL("linkat", int (*)(int, const char *, int, const char *, int))(fromdir, from, todir, to, flags);
}

/* renameat and renameat2, traced and failed as rename is; renameat2 with
 * no flags does what renameat does. */
static int rename_at(int fromdir, const char *from, int todir, const char *to, unsigned flags)
{
    char a[4096], b[4096];
    at_path(fromdir, from, a, sizeof a);
    at_path(todir, to, b, sizeof b);
    trace("rename", a, b);
    if (fails("rename", a)) {
        errno = EIO;
        return -1;
    }
    return REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned))(fromdir, from, todir, to,
                                                                                     flags);
}

int renameat(int fromdir, const char *from, int todir, const char *to)
{
    return rename_at(fromdir, from, todir, to, 0);
}

int renameat2(int fromdir, const char *from, int todir, const char *to, unsigned flags)
{
    return rename_at(fromdir, from, todir, to, flags);
}

/* With IGRP_TRACE_THREAD=1, the first write to a FIFO that a path names
 * (not a pipe's "pipe:[N]", such as the tool's standard output here). */
static atomic_int fifo_written;

ssize_t write(int fd, const void *data, size_t size)
{
    struct stat st;
    char path[4096];
    if (getenv("IGRP_TRACE_THREAD") && fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
        fd_path(fd, path, sizeof path) && path[0] == '/' && atomic_exchange(&fifo_written, 1) == 0)
        trace("write", path, NULL);
    return REAL("write", ssize_t (*)(int, const void *, size_t))(fd, data, size);
}
