// SPDX-License-Identifier: MIT
// json_text.hpp - pieces of JSON text shared by the model file reader, its
// writer and the change summary: string literals, bytes
// shown in a message, and the place of the first syntax error.
#ifndef IGRP_TOOLS_JSON_TEXT_HPP
#define IGRP_TOOLS_JSON_TEXT_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::json_text {

// Whether byte c goes into a JSON string literal as it is: printable
// ASCII other than '"' and '\\'.
inline bool verbatim_in_string(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Appends s as a JSON string literal: quotes, backslash and control
// characters escaped, bytes that are not UTF-8 as U+FFFD.
void append_quoted(std::string &out, std::string_view s);

// Bytes as a message shows them: printable ASCII as it is, anything else
// as \xHH, so that no raw byte of a bad file reaches a terminal.
std::string shown(std::string_view bytes);

// "line L, column C (byte B)" of a byte offset; columns count bytes.
std::string position(std::string_view text, std::size_t offset);

struct SyntaxError {
    std::size_t offset;  // of the byte where the text stops being JSON
    std::string path;    // of the value there, else of the innermost container
    std::string what;
};

// The first place where text is not one JSON value (surrounded by
// whitespace at most) or where a container opens inside max_depth others,
// or nullopt when there is none.  what is "malformed JSON at POSITION:
// ..." or "nested deeper than N levels at POSITION".  Scans the text
// once, without the parser: for messages only.
std::optional<SyntaxError> find_syntax_error(std::string_view text, std::size_t max_depth);

// A path segment appended to a JSON path: .key, ["odd key"] or [index].
std::string path_key(std::string_view key);
std::string path_index(std::size_t index);

}  // namespace igrp::json_text

#endif  // IGRP_TOOLS_JSON_TEXT_HPP
