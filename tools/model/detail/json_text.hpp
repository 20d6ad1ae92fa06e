// SPDX-License-Identifier: MIT
// json_text.hpp - pieces of JSON text shared by the model file reader, its
// writer and the change summary: string literals, numbers, bytes shown
// in a message, positions and path segments.
#ifndef IGRP_TOOLS_JSON_TEXT_HPP
#define IGRP_TOOLS_JSON_TEXT_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace igrp::json_text {

// Whether byte c goes into a JSON string literal as it is: printable
// ASCII other than '"' and '\\'.
inline bool verbatim_in_string(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Appends s as a JSON string literal: quotes, backslash and control
// characters escaped, bytes that are not UTF-8 as U+FFFD.
void append_quoted(std::string &out, std::string_view s);
// The same, returned: bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view text);

// A real as a JSON number in its shortest form, always with a fraction
// or an exponent: 30.0, 2.5, 1e+300, 1e-07; not finite, null.
std::string real_text(double value);
void append_real(std::string &out, double value);

// Bytes as a message shows them: printable ASCII as it is, anything else
// as \xHH, so that no raw byte of a bad file reaches a terminal.
std::string shown(std::string_view bytes);

// A value quoted in a refusal: at most its first most bytes, shown as
// above, then "..." when there was more, so that a value of megabytes is
// never echoed whole.
std::string shown_prefix(std::string_view bytes, std::size_t most = 32);

// "line L, column C (byte B)" of a byte offset; columns count bytes.
std::string position(std::string_view text, std::size_t offset);

// A path segment appended to a JSON path: .key, ["odd key"] or [index].
std::string path_key(std::string_view key);
std::string path_index(std::size_t index);

}  // namespace igrp::json_text

#endif  // IGRP_TOOLS_JSON_TEXT_HPP
