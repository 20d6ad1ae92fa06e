// SPDX-License-Identifier: MIT
// json_text.cpp - string literals, bytes shown in a message, positions and
// path segments.
#include "json_text.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace igrp::json_text {

namespace {

// Turns bytes, numbers, offsets and keys into the text that JSON output and messages need. The
// functions hold no state between calls: the append forms write to the end of the caller's string,
// and quote and real_text wrap them for callers that want a new one. path_key also goes through
// append_quoted, so odd keys in a path follow the same escaping as string literals. These digits
// serve both the JSON escapes and the \xHH form.
const char hex[] = "0123456789abcdef";

}  // namespace

void append_quoted(std::string &out, std::string_view s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // A run of plain bytes is copied with one append; i then stands on the first byte that
        // needs care, or at the end.
        if (verbatim_in_string(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && verbatim_in_string(static_cast<unsigned char>(s[j])))
                ++j;
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else if (const std::size_t n = igrp::text::utf8_length(s, i)) {
                // A valid multibyte sequence is copied whole. i has already moved past it, so
                // continue must skip the increment below.
                out.append(s.data() + i, n);
                i += n;
                continue;
            } else {
                // Only one byte is consumed, so the scan resumes at the very next byte.
                out += "\xef\xbf\xbd";  // U+FFFD
            }
        }
        ++i;
    }
    out += '"';
}

std::string shown(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // The backslash is escaped too, as \x5c, so that a literal \x in the input cannot be
        // mistaken for an escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string shown_prefix(std::string_view bytes, std::size_t most)
{
    // The cut is made before escaping: most counts input bytes, and the result can be up to four
    // times as long, plus the dots.
    return bytes.size() > most ? shown(bytes.substr(0, most)) + "..." : shown(bytes);
}

std::string position(std::string_view text, std::size_t offset)
{
    // An offset past the end is reported as the end of the text.
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = offset - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

// ASCII letters, digits and underscore, not starting with a digit. An empty key fails, so it shows
// as [""], and key "0" shows as ["0"], distinct from index [0].
bool identifier(std::string_view key)
{
    if (key.empty())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

std::string path_key(std::string_view key)
{
    if (identifier(key))
        return "." + std::string(key);
    std::string out = "[";
    append_quoted(out, key);
    return out + "]";
}

std::string path_index(std::size_t index) { return "[" + std::to_string(index) + "]"; }

void append_real(std::string &out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";  // as JSON libraries write it; the reader refuses it
        return;
    }
    if (value == 0) {
        // Negative zero compares equal to 0, so its sign has to be asked for separately.
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    // The shortest digits that read back as value, then laid out with the
    // decimal point where a reader expects it: 30.0, 0.001, 1e+300, 1e-07.
    char sci[40];
    const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    if (s[0] == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const std::size_t e_at = s.find('e');
    char digits[24];
    int k = 0;
    for (std::size_t i = 0; i < e_at; ++i)
        if (s[i] != '.')
            digits[k++] = s[i];
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(s.data() + e_at + (s[e_at + 1] == '+' ? 2 : 1), s.data() + s.size(), exponent);
    // The value is 0.DIGITS times 10 to the n: 2.5 gives digits 25 and n = 1, 0.001 gives digit 1
    // and n = -2.
    const int n = exponent + 1;  // where the decimal point goes
    constexpr int min_exp = -4, max_exp = 15;
    // A whole number: 30 has k = 1 and n = 2, so one zero is added, then ".0".
    if (k <= n && n <= max_exp) {
        out.append(digits, static_cast<std::size_t>(k));
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= max_exp) {
        out.append(digits, static_cast<std::size_t>(n));
        out += '.';
        out.append(digits + n, static_cast<std::size_t>(k - n));
    } else if (min_exp < n && n <= 0) {
        out += "0.";
        // For 0.001, n = -2 puts two zeros before the digit.
        out.append(static_cast<std::size_t>(-n), '0');
        out.append(digits, static_cast<std::size_t>(k));
    } else {
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits + 1, static_cast<std::size_t>(k - 1));
        }
        const int e = n - 1;
        out += e < 0 ? "e-" : "e+";
        const int a = e < 0 ? -e : e;
        // At least two exponent digits: 1e-07, while 1e+300 keeps its three.
        if (a < 10)
            out += '0';
        char buf[8];
        const auto er = std::to_chars(buf, buf + sizeof buf, a);
        out.append(buf, static_cast<std::size_t>(er.ptr - buf));
    }
}

std::string quote(std::string_view text)
{
    std::string out;
    append_quoted(out, text);
    return out;
}

std::string real_text(double value)
{
    std::string out;
    append_real(out, value);
    return out;
}

}  // namespace igrp::json_text
