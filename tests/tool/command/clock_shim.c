/* SPDX-License-Identifier: MIT */
/* clock_shim.c - preloaded into igrp-convert by the progress tests: each
 * reading of the monotonic clock is a second later than the one before, so
 * that every redraw the progress line asks for is due, however fast the
 * machine, and what is cleared when can be seen line by line. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <time.h>

static atomic_long readings;

int clock_gettime(clockid_t clock, struct timespec *ts)
{
    const int r = ((int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime"))(clock, ts);
    if (r == 0 && (clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_BOOTTIME))
        ts->tv_sec += atomic_fetch_add(&readings, 1);
    return r;
}
