// SPDX-License-Identifier: MIT
// text_faults.hpp - what the syntax check reads in the bytes themselves:
// the faults for which the parser refuses a whole text without saying
// where, and the escape it could not unescape in a string.  Not part of
// the library's interface.
#ifndef IGRP_TOOLS_TEXT_FAULTS_HPP
#define IGRP_TOOLS_TEXT_FAULTS_HPP

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace igrp::json_text {

// A message and the offset it points at.
struct Located {
    std::size_t offset;
    std::string what;
};

// The escape that the parser could not unescape in the string literal
// at text[at] (its opening quote).
std::optional<Located> bad_escape(std::string_view text, std::size_t at);

// A fault that makes the parser refuse the whole text before it reads a
// value, without saying where: invalid UTF-8 or a control character in a
// string, a string that the text ends inside.
struct TextFault {
    std::size_t inside;  // the opening quote of the string that holds it
    Located located;
};

// The faults of a text that stop the parser from reading any of it, and
// how a copy of the text makes them harmless: a control character in a
// string becomes a space, invalid UTF-8 becomes 'x' (inside a string a
// letter, outside a value that the walk refuses at its place), so do a
// backslash outside a string and a quote inside a token that is no JSON,
// and a string left open is closed.  The parser then reads the copy, and the walk
// reports the first of these faults when it comes to the string that
// holds it.
struct Faults {
    std::optional<TextFault> first;  // in text order
    struct Patch {
        std::size_t from, to;
        char with;
    };
    std::vector<Patch> patches;
    std::string appended;  // to close a string left open

    bool none() const { return patches.empty() && appended.empty(); }

    void note(std::size_t inside, std::size_t offset, std::string what)
    {
        if (!first)
            first = TextFault{inside, Located{offset, std::move(what)}};
    }

    std::string patched(std::string_view text) const
    {
        std::string copy(text);
        for (const Patch &p : patches)
            copy.replace(p.from, p.to - p.from, p.to - p.from, p.with);
        return copy + appended;
    }
};

Faults find_faults(std::string_view text);

}  // namespace igrp::json_text

#endif  // IGRP_TOOLS_TEXT_FAULTS_HPP
