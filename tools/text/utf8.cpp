// SPDX-License-Identifier: MIT
// utf8.cpp - well-formed UTF-8 sequences and their code points.
#include "utf8.hpp"

namespace igrp::text {

// Validation and decoding are split: utf8_length picks the sequence length from the lead byte and
// checks the bytes after it, and utf8_code then extracts the bits without checking anything again.
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xbf) {
        // The bounds test comes first, so a sequence cut short yields 0 instead of a read past the
        // end.
        return k < s.size() && at(k) >= lo && at(k) <= hi;
    };
    // Not bounds-checked: i must be less than s.size().
    const unsigned c = at(i);
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf)
        return cont(i + 1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would
        // give a surrogate.
        const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
        return cont(i + 1, lo, hi) && cont(i + 2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        // Likewise keeps the value within 0x10000 to 0x10ffff.
        const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
        return cont(i + 1, lo, hi) && cont(i + 2) && cont(i + 3) ? 4 : 0;
    }
    return 0;
}

std::uint32_t utf8_code(std::string_view s, std::size_t i, std::size_t n)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (n == 1)
        return at(i);
    static constexpr unsigned char lead_bits[] = {0, 0, 0x1f, 0x0f, 0x07};
    std::uint32_t code = at(i) & lead_bits[n];
    // Each continuation byte adds six bits: e2 82 ac gives 0x2, 0x82, then 0x20ac.
    for (std::size_t k = 1; k < n; ++k)
        code = (code << 6) | (at(i + k) & 0x3f);
    return code;
}

}  // namespace igrp::text
