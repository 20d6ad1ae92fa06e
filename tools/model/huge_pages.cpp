// SPDX-License-Identifier: MIT
// huge_pages.cpp - the large memory of a model file's load laid out for
// transparent huge pages: a buffer's aligned interior marked, and the
// heap's room for the model taken at once and marked (huge_pages.hpp).
#include "huge_pages.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE) && defined(M_TOP_PAD) && \
    defined(M_TRIM_THRESHOLD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define IGRP_HEAP_FOR_MODEL 1
extern char end;  // the end of the program's data: the heap lies above it (end(3))
#endif

namespace igrp::model_json {

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t(2) << 20;
constexpr std::size_t least = std::size_t(8) << 20;

#ifdef IGRP_HEAP_FOR_MODEL
// The padding the allocator adds when the heap grows, and the free room at
// its top past which it gives memory back, as mallopt(3) gives their
// defaults.
constexpr int default_top_pad = 128 * 1024;
constexpr int default_trim_threshold = 128 * 1024;
// The most room taken at once: twice it is still an int, which mallopt
// takes.
constexpr std::size_t most_room = std::size_t(512) << 20;
// The blocks taken to make the heap grow: under the size from which the
// allocator maps a block of its own (at least 128 KB).
constexpr std::size_t piece = std::size_t(64) << 10;

// One load at a time holds the heap's room (and the allocator's settings).
std::atomic<bool> heap_held{false};

// The user's own settings of the allocator win, as the batch's tuning
// leaves them too.
bool allocator_tuned()
{
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    return (tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_TOP_PAD_") ||
           std::getenv("MALLOC_TRIM_THRESHOLD_") || std::getenv("MALLOC_MMAP_THRESHOLD_");
}

// Makes the main heap grow by at least room now (the padding set so): the
// allocator's blocks are taken until it has asked the system for more,
// then given back, so that they join the room at its top.  Returns the
// heap's end after it grew, nullptr when it did not.
char *grow_heap()
{
    char *const before = static_cast<char *>(sbrk(0));
    struct Taken {
        Taken *next;
    };
    Taken *taken = nullptr;
    // Bounded by the free room the heap holds: past it a block must grow it.
    const std::size_t bound = mallinfo2().fordblks / piece + 2;
    for (std::size_t i = 0; i < bound && sbrk(0) == before; ++i) {
        auto *block = static_cast<Taken *>(std::malloc(piece));
        if (!block)
            break;
        block->next = taken;
        taken = block;
    }
    char *const after = static_cast<char *>(sbrk(0));
    while (taken) {
        Taken *next = taken->next;
        std::free(taken);
        taken = next;
    }
    return after != before && after != reinterpret_cast<char *>(-1) ? after : nullptr;
}
#endif

}  // namespace

void advise_huge_pages(void *data, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < least)
        return;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (at + huge_page - 1) & ~(huge_page - 1);
    const std::uintptr_t to = (at + size) & ~(huge_page - 1);
    // A system without huge pages refuses it, and the pages stay small.
    if (to > from)
        (void)madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

HeapForModel::HeapForModel(std::size_t model_bytes)
{
#ifdef IGRP_HEAP_FOR_MODEL
    // The main thread's blocks come from the heap; another thread's from
    // an arena of its own, which this does not reach.
    if (model_bytes < least || getpid() != gettid() || allocator_tuned())
        return;
    bool free_to_hold = false;
    if (!heap_held.compare_exchange_strong(free_to_hold, true))
        return;
    held_ = true;
    const std::size_t room = model_bytes < most_room ? model_bytes : most_room;
    // The room stays while the model is carved from it: no free at the
    // heap's top gives it back before the load ends.
    if (mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * room)) != 1)
        return;
    // Taken at once, then the usual padding again, so that a later growth
    // asks the system for no more than it did.
    char *top_end = nullptr;
    if (mallopt(M_TOP_PAD, static_cast<int>(room)) == 1) {
        top_end = grow_heap();
        (void)mallopt(M_TOP_PAD, default_top_pad);
    }
    if (!top_end)
        return;
    // The free block at the heap's top, the room just taken among it.
    const std::size_t top = mallinfo2().keepcost;
    if (top > reinterpret_cast<std::uintptr_t>(top_end) - reinterpret_cast<std::uintptr_t>(&end))
        return;  // not the heap this reckons with
    advise_huge_pages(top_end - top, top);
#else
    (void)model_bytes;
#endif
}

HeapForModel::~HeapForModel()
{
#ifdef IGRP_HEAP_FOR_MODEL
    if (!held_)
        return;
    // What the model left of the room goes back to the system at the next
    // free at the heap's top, as before.
    (void)mallopt(M_TRIM_THRESHOLD, default_trim_threshold);
    heap_held.store(false);
#endif
}

}  // namespace igrp::model_json
