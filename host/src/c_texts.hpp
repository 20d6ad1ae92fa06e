// SPDX-License-Identifier: MIT
// c_texts.hpp - the C strings of the Zel_ functions and the host's values:
// a text or symbol given in is cut to what the host stores, one given out
// to the caller's buffer, neither inside a UTF-8 sequence; a text written
// to an attribute takes the attribute's type.
#ifndef VELK_SRC_C_TEXTS_HPP
#define VELK_SRC_C_TEXTS_HPP

#include "velk/model.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace velk {

constexpr std::size_t text_limit = 511;     // char[512] out, stored texts
constexpr std::size_t symbol_limit = 1023;  // char[1024] out, stored symbols

// text up to limit bytes (or its NUL), cut back to a character boundary.
std::string cut(const char *text, std::size_t limit);
// text into out, at most limit bytes and a NUL, cut back the same way.
void copy_out(void *out, std::string_view text, std::size_t limit);
// A text written to an attribute of the given type, as the attribute holds
// it: a text as a text, a decimal integer in an integer as an integer,
// anything else as a symbol.
Value text_as(Type type, const char *text);

}  // namespace velk

#endif  // VELK_SRC_C_TEXTS_HPP
