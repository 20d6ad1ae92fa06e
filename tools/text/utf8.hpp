// SPDX-License-Identifier: MIT
// utf8.hpp - the one UTF-8 decoder of the converter: the model files'
// texts, their JSON string literals and what the tool shows on a
// terminal all decode through it.
#ifndef IGRP_TOOLS_UTF8_HPP
#define IGRP_TOOLS_UTF8_HPP

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace igrp::text {

// Length of the well-formed UTF-8 sequence that starts at s[i]: 1 for
// ASCII, 0 when none starts there (a stray continuation byte, an overlong
// form, a surrogate, a value past U+10FFFF, a sequence cut short, a byte
// that never occurs in UTF-8).
std::size_t utf8_length(std::string_view s, std::size_t i);

// The code point of the well-formed sequence of length n (utf8_length's,
// not 0) at s[i].
std::uint32_t utf8_code(std::string_view s, std::size_t i, std::size_t n);

}  // namespace igrp::text

#endif  // IGRP_TOOLS_UTF8_HPP
