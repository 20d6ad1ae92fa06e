// SPDX-License-Identifier: MIT
// json_text.cpp - string literals, bytes shown in a message, positions and
// path segments.
#include "json_text.hpp"

#include "utf8.hpp"

#include <algorithm>

namespace igrp::json_text {

namespace {

const char hex[] = "0123456789abcdef";

}  // namespace

void append_quoted(std::string &out, std::string_view s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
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
                out.append(s.data() + i, n);
                i += n;
                continue;
            } else {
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
    return bytes.size() > most ? shown(bytes.substr(0, most)) + "..." : shown(bytes);
}

std::string position(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = offset - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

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

}  // namespace igrp::json_text
