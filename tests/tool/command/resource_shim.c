/* SPDX-License-Identifier: MIT */
/* resource_shim.c - preloaded into igrp-convert by the resource tests:
 * with IGRP_SHIM_NO_THREADS set, pthread_create fails with EAGAIN, as when
 * a limit on threads is reached; with IGRP_SHIM_REALLOC_ABOVE=N, realloc
 * of N bytes or more fails, as when memory runs out (the model's text is
 * read into a buffer grown with realloc). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *), void *arg)
{
    if (getenv("IGRP_SHIM_NO_THREADS"))
        return EAGAIN;
    int (*real)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *) =
        (int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *))dlsym(RTLD_NEXT, "pthread_create");
    return real(thread, attr, start, arg);
}

void *realloc(void *p, size_t n)
{
    const char *above = getenv("IGRP_SHIM_REALLOC_ABOVE");
    if (above && n >= strtoull(above, NULL, 10)) {
        errno = ENOMEM;
        return NULL;
    }
    void *(*real)(void *, size_t) = (void *(*)(void *, size_t))dlsym(RTLD_NEXT, "realloc");
    return real(p, n);
}
