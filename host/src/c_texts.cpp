// SPDX-License-Identifier: MIT
// c_texts.cpp - the C strings of the Zel_ functions and the host's values.
#include "c_texts.hpp"

#include <climits>
#include <cstring>

namespace velk {
namespace {

// The length of text[0, n) cut back to a character boundary when n cut
// text (of size bytes) inside a UTF-8 sequence: the sequence that would
// be left incomplete goes whole.
std::size_t on_boundary(const char *text, std::size_t n, std::size_t size)
{
    while (n > 0 && n < size && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

// A decimal integer that fits an int: an optional sign and digits only.
bool parse_int(const char *text, int &out)
{
    const char *p = text;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    if (*p == '\0')
        return false;
    long long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::string cut(const char *text, std::size_t limit)
{
    const std::size_t n = strnlen(text, limit);
    // Past the limit the text goes on (there is no NUL within it).
    return std::string(text, n == limit ? on_boundary(text, n, n + 1) : n);
}

void copy_out(void *out, std::string_view text, std::size_t limit)
{
    const std::size_t n = on_boundary(text.data(), text.size() < limit ? text.size() : limit, text.size());
    char *dst = static_cast<char *>(out);
    std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

Value text_as(Type type, const char *text)
{
    int i = 0;
    if (type == Type::text)
        return Value::text(cut(text, text_limit));
    if (type == Type::integer && parse_int(text, i))
        return Value::integer(i);
    return Value::symbol(cut(text, symbol_limit));
}

}  // namespace velk
