// SPDX-License-Identifier: MIT
// text_release.cpp - a model file's text given back to the system behind
// the load, a step at a time, and read back from its file before a
// refusal.
#include "text_release.hpp"

#include "errno_text.hpp"
#include "model_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace igrp::model_json {

namespace {

std::size_t page_size()
{
    static const std::size_t size = [] {
        const long n = sysconf(_SC_PAGESIZE);
        return n > 0 ? static_cast<std::size_t>(n) : std::size_t(4096);
    }();
    return size;
}

char *down(char *p, std::size_t align)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return p - (a % align);
}

char *up(char *p, std::size_t align)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
    return a % align ? p + (align - a % align) : p;
}

}  // namespace

TextRelease::TextRelease(PaddedText &text, const TextSource &source, std::size_t step)
    : base_(text.data()), source_(source)
{
    const std::size_t page = page_size();
    page_ = page;
    step_ = std::max(page, (step + page - 1) / page * page);
    begin_ = done_ = up(base_, page);
    end_ = std::max(begin_, down(base_ + text.size(), page));
}

void TextRelease::release_before(const char *before)
{
    if (stopped_ || before <= done_)
        return;
    char *const until = std::min(end_, down(base_ + (before - base_), page_));
    if (until <= done_ || static_cast<std::size_t>(until - done_) < step_)
        return;
    // Memory that cannot be given back (locked, say) stays as it is.
    if (madvise(done_, static_cast<std::size_t>(until - done_), MADV_DONTNEED) != 0) {
        stopped_ = true;
        return;
    }
    done_ = until;
}

void TextRelease::restore()
{
    stopped_ = true;
    if (done_ == begin_)
        return;
    const auto changed = [] {
        return InputError("changed while it was loaded: it cannot be read again as it was read, to say where "
                          "it is wrong");
    };
    char *at = begin_;
    while (at < done_) {
        const std::uint64_t offset = source_.offset + static_cast<std::uint64_t>(at - base_);
        const ssize_t n = pread(source_.fd, at, static_cast<std::size_t>(done_ - at), static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw InputError("cannot read it again, to say where it is wrong: " + text::errno_text(errno));
        if (n == 0)
            throw changed();
        at += n;
    }
    // Checked after the read, which a change before it or meanwhile
    // leaves of no use.
    if (!still_as_read(source_))
        throw changed();
    done_ = begin_;
}

}  // namespace igrp::model_json
