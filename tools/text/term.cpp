// SPDX-License-Identifier: MIT
// term.cpp - colour and safe names for the converter's terminal output.
#include "term.hpp"

#include "utf8.hpp"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace igrp::term {

std::optional<ColorMode> parse_color_mode(std::string_view word)
{
    if (word == "auto")
        return ColorMode::automatic;
    if (word == "always")
        return ColorMode::always;
    if (word == "never")
        return ColorMode::never;
    return std::nullopt;
}

bool use_color(ColorMode mode, bool is_terminal, const char *no_color, const char *term)
{
    switch (mode) {
    case ColorMode::always: return true;
    case ColorMode::never: return false;
    case ColorMode::automatic: break;
    }
    if (!is_terminal)
        return false;
    if (no_color && *no_color)
        return false;
    return capable_term(term);
}

bool use_color(ColorMode mode, int fd)
{
    return use_color(mode, isatty(fd) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

bool capable_term(const char *term) { return term && *term && std::strcmp(term, "dumb") != 0; }

bool capable_terminal(int fd) { return isatty(fd) == 1 && capable_term(std::getenv("TERM")); }

std::string_view sgr(Style style)
{
    switch (style) {
    case Style::added: return "\033[32m";      // green
    case Style::changed: return "\033[33m";    // yellow
    case Style::removed: return "\033[31m";    // red
    case Style::warning: return "\033[1;35m";  // bold magenta
    }
    return "";
}

std::string paint(Style style, std::string_view text, bool color)
{
    if (!color)
        return std::string(text);
    std::string s(sgr(style));
    s.append(text);
    s += sgr_reset;
    return s;
}

// Code points that change what the terminal shows or where: C0 and C1
// controls, DEL, the line and paragraph separators, and the characters
// that reorder bidirectional text.
bool unprintable(std::uint32_t c)
{
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f) || c == 0x061c ||
           c == 0x200e || c == 0x200f || (c >= 0x2028 && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

namespace {

// The code point of the well-formed UTF-8 sequence at text[i], and its
// length; length 0 when the byte there starts none.
struct Decoded {
    std::uint32_t code;
    std::size_t length;
};

Decoded decode(std::string_view text, std::size_t i)
{
    const std::size_t n = igrp::text::utf8_length(text, i);
    return {n ? igrp::text::utf8_code(text, i, n) : 0, n};
}


void put_escape(std::string &out, std::uint32_t c)
{
    switch (c) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\v': out += "\\v"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    case 0x1b: out += "\\e"; return;
    default: break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, c < 0x80 ? "\\x%02x" : "\\u%04x", static_cast<unsigned>(c));
    out += buf;
}

// An ASCII byte that shows as it is: not a control character, nor DEL.
bool printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// For each byte, whether it shows as it is: bit 0 outside quotes (a
// printable ASCII byte), bit 1 inside them (one that is not '"' or '\'
// either).
struct PlainBytes {
    unsigned char bits[256] = {};
    constexpr PlainBytes()
    {
        for (int c = 0x20; c < 0x7f; ++c)
            bits[c] = c == '"' || c == '\\' ? 1 : 3;
    }
};
constexpr PlainBytes plain_bytes;

// Appends text escaped; with quotes, '"' and '\' are escaped too.  A run
// of printable ASCII bytes is appended at once.
void put_escaped(std::string &out, std::string_view text, bool quotes)
{
    const unsigned char bit = quotes ? 2 : 1;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t plain = i;
        while (plain < text.size() && (plain_bytes.bits[static_cast<unsigned char>(text[plain])] & bit))
            ++plain;
        if (plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const Decoded d = decode(text, i);
        if (d.length == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
            continue;
        }
        if (unprintable(d.code))
            put_escape(out, d.code);
        else if (quotes && (d.code == '"' || d.code == '\\'))
            (out += '\\') += static_cast<char>(d.code);
        else
            out.append(text.substr(i, d.length));
        i += d.length;
    }
}

bool needs_escape(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (d.length == 0 || unprintable(d.code))
            return true;
        i += d.length;
    }
    return false;
}

}  // namespace

std::string escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    put_escaped(out, text, false);
    return out;
}

std::string escape_prefix(std::string_view text, std::size_t most)
{
    if (text.size() <= most)
        return escape(text);
    std::size_t end = most;
    // Back to the start of a character: no sequence cut in two.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    return escape(text.substr(0, end)) + "...";
}

void append_quote(std::string &out, std::string_view text)
{
    out += '"';
    put_escaped(out, text, true);
    out += '"';
}

std::string quote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    append_quote(out, text);
    return out;
}

namespace {

// Whether text shows bare: not empty, no space at either end, no '"' or
// backslash, nothing needs_escape escapes; with path_syntax, no '.', '[' or ']'
// either.  One pass over the bytes; the UTF-8 is decoded only when there
// is a byte past ASCII.
bool bare(std::string_view text, bool path_syntax)
{
    if (text.empty() || text.front() == ' ' || text.back() == ' ')
        return false;
    bool ascii = true;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80)
            ascii = false;
        else if (!printable_ascii(c) || c == '"' || c == '\\' ||
                 (path_syntax && (c == '.' || c == '[' || c == ']')))
            return false;
    }
    return ascii || !needs_escape(text);
}

}  // namespace

bool shows_bare(std::string_view text) { return bare(text, false); }

std::string name(std::string_view text)
{
    return shows_bare(text) ? std::string(text) : quote(text);
}

void append_name(std::string &out, std::string_view text)
{
    if (shows_bare(text))
        out += text;
    else
        append_quote(out, text);
}

std::string file_name(std::string_view path)
{
    return path == "-" ? std::string("standard input") : name(path);
}

std::string attribute_name(std::string_view text)
{
    return bare(text, true) ? std::string(text) : quote(text);
}

void append_attribute_name(std::string &out, std::string_view text)
{
    if (bare(text, true))
        out += text;
    else
        append_quote(out, text);
}

}  // namespace igrp::term
