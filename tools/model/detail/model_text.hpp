// SPDX-License-Identifier: MIT
// model_text.hpp - the checks of a model file's text that the reading of
// the file and the loading share.  Not part of the library's interface.
#ifndef IGRP_TOOLS_MODEL_TEXT_HPP
#define IGRP_TOOLS_MODEL_TEXT_HPP

#include <cstddef>
#include <string>
#include <string_view>

namespace igrp::model_json {

// "line L, column C (byte B)" of offset in text.
std::string position(std::string_view text, std::size_t offset);

// The UTF-8 byte-order mark that some editors write first: a text that
// begins with it is read as if it did not.
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";

// JSON's whitespace.
inline bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Refuses text[from, to) (BadInput) when it is UTF-16 or UTF-32 text
// (looked for when from is 0, in the first four bytes: fewer only when
// there are no more), holds a NUL byte, or when the first byte of text
// that is not whitespace cannot begin a JSON value; seen_value tells
// whether that byte was seen in an earlier piece.  whole: the text's
// length when known (a length that is no whole number of an encoding's
// units rules it out), std::string_view::npos when more may follow.
void check_text_start(std::string_view text, std::size_t from, std::size_t to, bool &seen_value,
                      std::size_t whole);

struct TextSource;

// Whether source's file is as its read found it: the same file, size,
// modification and change times.
bool still_as_read(const TextSource &source);

}  // namespace igrp::model_json

#endif  // IGRP_TOOLS_MODEL_TEXT_HPP
