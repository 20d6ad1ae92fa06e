/* SPDX-License-Identifier: MIT */
/* hold_shim.c - preloaded into igrp-convert by the slow-reader test: the
 * first time the tool writes to standard output, that thread is held until
 * every other thread of the process waits on a condition variable or has
 * ended, so that nothing more can happen until the printing goes on.  The
 * number of model files renamed into place by then is written to the file
 * that IGRP_SHIM_HELD_COUNT names, and the printing goes on.
 *
 * The moment is found without a clock: the shim counts the threads that
 * pthread_create started and have not returned, and the threads inside
 * pthread_cond_wait and its timed forms, and the held thread waits until
 * the second is the first less itself.  A tool whose threads blocked on
 * anything else (a semaphore, a bare futex) would hold it for ever; the
 * test's time limit then reports it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t counts_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t counts_changed = PTHREAD_COND_INITIALIZER;
static int live = 1;    /* threads running: the first, and those started since */
static int waiting;     /* of those, the ones in a condition wait */
static atomic_int renamed, held;

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

static void count(int *what, int by)
{
    pthread_mutex_lock(&counts_lock);
    *what += by;
    pthread_cond_broadcast(&counts_changed);
    pthread_mutex_unlock(&counts_lock);
}

/* Condition waits, counted while they last. */
int pthread_cond_wait(pthread_cond_t *c, pthread_mutex_t *m)
{
    count(&waiting, 1);
    const int r = REAL("pthread_cond_wait", int (*)(pthread_cond_t *, pthread_mutex_t *))(c, m);
    count(&waiting, -1);
    return r;
}

int pthread_cond_timedwait(pthread_cond_t *c, pthread_mutex_t *m, const struct timespec *t)
{
    count(&waiting, 1);
    const int r = REAL("pthread_cond_timedwait",
                       int (*)(pthread_cond_t *, pthread_mutex_t *, const struct timespec *))(c, m, t);
    count(&waiting, -1);
    return r;
}

int pthread_cond_clockwait(pthread_cond_t *c, pthread_mutex_t *m, clockid_t clock, const struct timespec *t)
{
    count(&waiting, 1);
    const int r = REAL("pthread_cond_clockwait",
                       int (*)(pthread_cond_t *, pthread_mutex_t *, clockid_t, const struct timespec *))(
        c, m, clock, t);
    count(&waiting, -1);
    return r;
}

/* Threads, counted from their start to their return. */
struct start {
    void *(*routine)(void *);
    void *arg;
};

static void *run(void *p)
{
    struct start s = *(struct start *)p;
    free(p);
    void *r = s.routine(s.arg);
    count(&live, -1);
    return r;
}

int pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*routine)(void *), void *arg)
{
    struct start *s = malloc(sizeof *s);
    if (!s)
        return EAGAIN;
    s->routine = routine;
    s->arg = arg;
    count(&live, 1);
    const int r = REAL("pthread_create",
                       int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))(t, a, run, s);
    if (r != 0) {
        free(s);
        count(&live, -1);
    }
    return r;
}

/* A model file put in place. */
static void renamed_to(const char *to)
{
    const size_t n = strlen(to);
    if (n > 5 && strcmp(to + n - 5, ".json") == 0)
        atomic_fetch_add(&renamed, 1);
}

int rename(const char *from, const char *to)
{
    const int r = REAL("rename", int (*)(const char *, const char *))(from, to);
    if (r == 0)
        renamed_to(to);
    return r;
}

int renameat(int fd, const char *from, int tofd, const char *to)
{
    const int r = REAL("renameat", int (*)(int, const char *, int, const char *))(fd, from, tofd, to);
    if (r == 0)
        renamed_to(to);
    return r;
}

int renameat2(int fd, const char *from, int tofd, const char *to, unsigned flags)
{
    const int r = REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned))(
        fd, from, tofd, to, flags);
    if (r == 0)
        renamed_to(to);
    return r;
}

/* The first write to standard output waits for the rest to stand still. */
static void hold(void)
{
    if (atomic_exchange(&held, 1))
        return;
    int (*wait)(pthread_cond_t *, pthread_mutex_t *) =
        REAL("pthread_cond_wait", int (*)(pthread_cond_t *, pthread_mutex_t *));
    pthread_mutex_lock(&counts_lock);
    while (waiting != live - 1)
        wait(&counts_changed, &counts_lock);
    pthread_mutex_unlock(&counts_lock);
    const char *to = getenv("IGRP_SHIM_HELD_COUNT");
    FILE *f = to ? fopen(to, "w") : NULL;
    if (f) {
        fprintf(f, "%d\n", atomic_load(&renamed));
        fclose(f);
    }
}

int fputs(const char *s, FILE *stream)
{
    if (stream == stdout)
        hold();
    return REAL("fputs", int (*)(const char *, FILE *))(s, stream);
}

size_t fwrite(const void *p, size_t size, size_t n, FILE *stream)
{
    if (stream == stdout)
        hold();
    return REAL("fwrite", size_t (*)(const void *, size_t, size_t, FILE *))(p, size, n, stream);
}

ssize_t write(int fd, const void *p, size_t n)
{
    if (fd == STDOUT_FILENO)
        hold();
    return REAL("write", ssize_t (*)(int, const void *, size_t))(fd, p, n);
}

ssize_t writev(int fd, const struct iovec *v, int n)
{
    if (fd == STDOUT_FILENO)
        hold();
    return REAL("writev", ssize_t (*)(int, const struct iovec *, int))(fd, v, n);
}
