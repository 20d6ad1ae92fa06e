// SPDX-License-Identifier: MIT
// model_text.cpp - a model file read into a padded text, and the first
// checks of the text.
#include "model_json.hpp"

#include "errno_text.hpp"
#include "json_text.hpp"

#include "huge_pages.hpp"
#include "model_text.hpp"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <unordered_set>
#include <utility>

namespace igrp::model_json {

static_assert(PaddedText::padding >= simdjson::SIMDJSON_PADDING, "the parser reads this far past the text");

// --- the text --------------------------------------------------------------

PaddedText::PaddedText(std::string_view text)
{
    resize(text.size());
    if (!text.empty())
        std::memcpy(data_, text.data(), text.size());
}

PaddedText::PaddedText(PaddedText &&other) noexcept
    : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
{
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

PaddedText &PaddedText::operator=(PaddedText &&other) noexcept
{
    if (this != &other) {
        std::free(data_);
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

PaddedText::~PaddedText() { std::free(data_); }

void PaddedText::reserve(std::size_t n)
{
    if (data_ && n <= capacity_)
        return;
    // Not cleared: a file's bytes are read straight into it.
    char *grown = static_cast<char *>(std::realloc(data_, n + padding));
    if (!grown)
        throw std::bad_alloc();
    data_ = grown;
    capacity_ = n;
    // A large text is faulted in huge pages where the system allows it:
    // a few hundred page faults for 50 MB in place of twelve thousand.
    advise_huge_pages(data_, n);
}

void PaddedText::resize(std::size_t n)
{
    if (!data_ || n > capacity_)
        reserve(std::max(n, capacity_ + capacity_ / 2));
    size_ = n;
    std::memset(data_ + n, 0, padding);
}

std::string position(std::string_view text, std::size_t offset)
{
    return json_text::position(text, offset);
}

bool begins_value(char c)
{
    return c == '{' || c == '[' || c == '"' || c == '-' || (c >= '0' && c <= '9') || c == 't' ||
           c == 'f' || c == 'n';
}

namespace {

// The wide encoding that a text's first bytes show: UTF-32 by its
// byte-order mark or by three zero bytes beside an ASCII first character
// (00 00 00 xx, xx 00 00 00), else UTF-16 by its mark or by one zero byte
// beside it (00 xx, xx 00); nullptr for neither.  A text whose length is
// not a whole number of the encoding's units is not in it, so a length
// known (whole; npos: more may follow) rules the encoding out.
const char *wide_encoding(std::string_view head, std::size_t whole)
{
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 1u; };
    const unsigned a = byte(0), b = byte(1), c = byte(2), d = byte(3);
    const bool units4 = head.size() >= 4 && (whole == std::string_view::npos || whole % 4 == 0);
    const bool units2 = head.size() >= 2 && (whole == std::string_view::npos || whole % 2 == 0);
    if (units4 && ((a == 0xFF && b == 0xFE && c == 0 && d == 0) || (a == 0 && b == 0 && c == 0xFE && d == 0xFF) ||
                   (a != 0 && b == 0 && c == 0 && d == 0) || (a == 0 && b == 0 && c == 0 && d != 0)))
        return "UTF-32";
    if (units2 && ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || ((a == 0) != (b == 0))))
        return "UTF-16";
    return nullptr;
}

}  // namespace

// Refuses text[from, to) when it holds a NUL byte, or when the first byte
// of text that is not whitespace cannot begin a JSON value; from 0, first
// when it is UTF-16 or UTF-32 text.
void check_text_start(std::string_view text, std::size_t from, std::size_t to, bool &seen_value,
                      std::size_t whole)
{
    if (from == 0)
        if (const char *wide = wide_encoding(text.substr(0, std::min<std::size_t>(to, 4)), whole))
            throw BadInput("$", std::string(wide) + " text; save it as UTF-8");
    if (from == 0 && text.substr(0, 3) == utf8_bom)
        from = 3;  // read as if it were not there
    if (const void *nul = std::memchr(text.data() + from, 0, to - from)) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char *>(nul) - text.data());
        throw BadInput("$", "not JSON text: a NUL byte at " + position(text, at));
    }
    for (std::size_t i = from; !seen_value && i < to; ++i) {
        if (json_space(text[i]))
            continue;
        seen_value = true;
        if (!begins_value(text[i]))
            throw BadInput("$", "not JSON text: it begins with '" + json_text::shown(text.substr(i, 1)) +
                                    "' at " + position(text, i));
    }
}

PaddedText read_model_file(const std::string &path, std::size_t stream_limit)
{
    const bool is_stdin = path == "-";
    const int fd = is_stdin ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throw InputError(std::string("cannot read: ") + text::errno_text(errno));
    struct Closer {
        int fd;
        ~Closer()
        {
            if (fd > 0)
                close(fd);
        }
    } closer{fd};
    return read_model_fd(fd, stream_limit);
}

namespace {

TextSource::State state_of(const struct stat &st)
{
    TextSource::State s;
    s.dev = static_cast<std::uint64_t>(st.st_dev);
    s.ino = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::uint64_t>(st.st_size);
    s.mtime_sec = st.st_mtim.tv_sec;
    s.mtime_nsec = st.st_mtim.tv_nsec;
    s.ctime_sec = st.st_ctim.tv_sec;
    s.ctime_nsec = st.st_ctim.tv_nsec;
    return s;
}

// Where the text read from fd, a regular file from offset, can be read
// again: unusable when the file is no longer what it was (before) when
// its read began.
TextSource source_of(int fd, off_t offset, const struct stat &before)
{
    TextSource s;
    struct stat after {};
    if (offset < 0 || fstat(fd, &after) != 0 || !(state_of(before) == state_of(after)))
        return s;
    s.fd = fd;
    s.offset = static_cast<std::uint64_t>(offset);
    s.state = state_of(after);
    return s;
}

}  // namespace

bool still_as_read(const TextSource &source)
{
    struct stat now {};
    return fstat(source.fd, &now) == 0 && state_of(now) == source.state;
}

PaddedText read_model_fd(int fd, std::size_t stream_limit, TextSource *source)
{
    if (source)
        *source = TextSource{};
    struct stat st {};
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t offset = regular && source ? lseek(fd, 0, SEEK_CUR) : -1;
    const std::size_t limit = regular ? max_file_size : std::min(stream_limit, max_file_size);
    PaddedText text;
    if (regular && st.st_size > 0)
        text.reserve(std::min(static_cast<std::size_t>(st.st_size), max_file_size) + 4096);
    text.resize(0);
    bool seen_value = false;
    // The bytes checked so far; the first check waits for four bytes (or
    // the end), which show a wide encoding.  A regular file's length is
    // known from the start.
    std::size_t checked = 0;
    const std::size_t whole = regular ? static_cast<std::size_t>(st.st_size) : std::string_view::npos;
    std::size_t chunk = 1 << 16;
    for (;;) {
        const std::size_t size = text.size();
        // A regular file is read into the room reserved for it: the last
        // read, which finds its end, fits in the slack of that room.
        std::size_t want = chunk;
        if (regular && size < static_cast<std::size_t>(st.st_size))
            want = std::min(want, static_cast<std::size_t>(st.st_size) - size);
        else if (regular)
            want = std::min<std::size_t>(want, 4096);
        text.resize(size + want);
        ssize_t n;
        do
            n = read(fd, text.data() + size, want);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            throw InputError(std::string("cannot read: ") + text::errno_text(errno));
        text.resize(size + static_cast<std::size_t>(n));
        if (n == 0) {
            if (checked < text.size())  // fewer than four bytes in all
                check_text_start(text.view(), checked, text.size(), seen_value, text.size());
            break;
        }
        if (checked > 0 || text.size() >= 4) {
            check_text_start(text.view(), checked, text.size(), seen_value, whole);
            checked = text.size();
        }
        if (text.size() > limit)
            throw BadInput("$", regular ? "the file holds more than " + std::to_string(limit) +
                                              " bytes, the most a model file may hold"
                                        : "more than " + std::to_string(limit) +
                                              " bytes from a pipe or device, the limit for them");
        chunk = std::min<std::size_t>(chunk * 2, 1 << 22);
    }
    if (regular && source)
        *source = source_of(fd, offset, st);
    return text;
}

}  // namespace igrp::model_json
