// SPDX-License-Identifier: MIT
// text_faults.cpp - the faults of a text found in its bytes: invalid UTF-8
// (the one decoder's view), control characters and strings left open, and
// the escapes of a string literal.
#include "text_faults.hpp"

#include "json_text.hpp"
#include "utf8.hpp"

#include <utility>

namespace igrp::json_text {

namespace {

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of \uXXXX at text[at], or -1.
long unit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    long v = 0;
    for (std::size_t k = at + 2; k < at + 6; ++k) {
        const int d = hex_digit(text[k]);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

std::optional<Located> bad_escape(std::string_view text, std::size_t at)
{
    for (std::size_t i = at + 1; i + 1 < text.size() && text[i] != '"';) {
        if (text[i] != '\\') {
            ++i;
            continue;
        }
        const char e = text[i + 1];
        if (e != 'u') {
            if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
                return Located{i, "unknown escape '" + shown(text.substr(i, 2)) + "'"};
            i += 2;
            continue;
        }
        const long u = unit(text, i);
        if (u < 0)
            return Located{i, "\\u must be followed by four hex digits"};
        if (u >= 0xdc00 && u <= 0xdfff)
            return Located{i, "a lone low surrogate \\u" + std::string(text.substr(i + 2, 4))};
        if (u >= 0xd800 && u <= 0xdbff) {
            const long low = unit(text, i + 6);
            if (low < 0xdc00 || low > 0xdfff)
                return Located{i, "a high surrogate \\u" + std::string(text.substr(i + 2, 4)) +
                                    " must be followed by a low one"};
            i += 12;
        } else {
            i += 6;
        }
    }
    return std::nullopt;
}

// One pass over the bytes, kept whole (about 60 lines): its state (in a
// string, after a backslash, delimited) changes at every byte, and split
// into helpers it would be handed to each of them.
Faults find_faults(std::string_view text)
{
    Faults f;
    bool in_string = false;
    // In a string: the byte before was a backslash, which escapes this
    // one (still checked as any other).
    bool escaped = false;
    // Outside: a quote here begins a string for each of the parser's
    // kernels (at the start, after whitespace, a structural byte or a
    // string).  Inside a token that is no JSON they differ on whether a
    // quote or a backslash does anything: the copy has 'x's there.
    bool delimited = true;
    std::size_t i = 0, string_start = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool after_backslash = escaped;
        escaped = false;
        if (c >= 0x80) {
            const std::size_t n = igrp::text::utf8_length(text, i);
            std::size_t end = i + (n ? n : 1);
            while (!n && end < text.size() && end < i + 4 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
                ++end;
            if (!n && in_string)
                f.note(string_start, i, "invalid UTF-8 in a text: " + shown(text.substr(i, end - i)));
            // Escaped, even a character is a bad escape, and the kernels
            // differ on the bytes after the first.
            if (!n || after_backslash)
                f.patches.push_back({i, end, 'x'});
            delimited = in_string;
            i = end;
            continue;
        }
        if (in_string) {
            if (c < 0x20) {
                f.note(string_start, i, "a control character (" + shown(text.substr(i, 1)) + ") in a text must be escaped");
                f.patches.push_back({i, i + 1, ' '});
            } else if (!after_backslash && c == '\\') {
                escaped = true;
            } else if (!after_backslash && c == '"') {
                in_string = false;
                delimited = true;
            }
        } else if (c == '"' && delimited) {
            in_string = true;
            string_start = i;
        } else if (c == '"' || c == '\\') {
            f.patches.push_back({i, i + 1, 'x'});
            delimited = false;
        } else {
            delimited = c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
                        std::string_view("{}[]:,").find(static_cast<char>(c)) != std::string_view::npos;
        }
        ++i;
    }
    if (in_string) {
        f.note(string_start, text.size(), "the text ends inside a string");
        // A space ends the escape that the text ends inside, if any.
        f.appended = escaped ? " \"" : "\"";
    }
    return f;
}

}  // namespace igrp::json_text
