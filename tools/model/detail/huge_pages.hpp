// SPDX-License-Identifier: MIT
// huge_pages.hpp - the large memory of a model file's load laid out so
// that the system may back it with transparent huge pages (2 MB pages,
// one page fault where 512 small pages took one each): a large buffer's
// aligned interior, and the heap that the model's many small blocks come
// from.  Where the system has no such pages, or the C library is not
// GNU's, nothing changes but the speed.  Not part of the library's
// interface.
#ifndef IGRP_TOOLS_HUGE_PAGES_HPP
#define IGRP_TOOLS_HUGE_PAGES_HPP

#include <cstddef>

namespace igrp::model_json {

// Asks that the whole 2 MB pages inside [data, data + size) be backed by
// huge pages when they are first touched; a buffer of under 8 MB is left
// as it is (its interior holds few such pages, if any).
void advise_huge_pages(void *data, std::size_t size);

// For the time it lives: the heap holds about model_bytes of room at its
// top, taken from the system at once and marked for huge pages, so that
// the blocks of a model of about that size are carved from it.  Does
// nothing for less than 8 MB, when another load holds the heap so, when
// the user tuned the C library's allocator through the environment, and
// in the sanitizer builds (their allocator is not the heap's).  Only the
// growth itself asks for more: the heap grows by the usual padding again
// after it.  At its end the allocator's usual threshold for giving memory
// back holds again, and what the model did not use of the room goes back.
class HeapForModel {
public:
    explicit HeapForModel(std::size_t model_bytes);
    ~HeapForModel();
    HeapForModel(const HeapForModel &) = delete;
    HeapForModel &operator=(const HeapForModel &) = delete;

private:
    bool held_ = false;
};

}  // namespace igrp::model_json

#endif  // IGRP_TOOLS_HUGE_PAGES_HPP
