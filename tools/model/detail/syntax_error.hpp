// SPDX-License-Identifier: MIT
// syntax_error.hpp - the place of the first syntax error of a text, found
// with the parser that reads the models, for the message of a refusal.
#ifndef IGRP_TOOLS_SYNTAX_ERROR_HPP
#define IGRP_TOOLS_SYNTAX_ERROR_HPP

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::json_text {

struct SyntaxError {
    std::size_t offset;  // of the byte where the text stops being JSON
    std::string path;    // of the value there, else of the innermost container
    std::string what;
};

// The first place where text is not one JSON value (surrounded by
// whitespace at most) or where a container opens inside max_depth others,
// or nullopt when there is none.  what is "malformed JSON at POSITION:
// ..." or "nested deeper than N levels at POSITION".  The path names keys
// as the parser unescapes them, as the model's reader does.  Walks the
// text with the parser, for messages only: in place when readable bytes
// from text.data() on may be read (the parser reads past the end), else
// a copy; with parser when given (a reader's, which it may then no longer
// use: what the reader has from it is gone), else one of its own.
std::optional<SyntaxError> find_syntax_error(std::string_view text, std::size_t max_depth,
                                             std::size_t readable = 0,
                                             simdjson::ondemand::parser *parser = nullptr);

// Whether s is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
// The parser refuses some numbers of this form that it cannot hold (an
// exponent of many digits, an integer beyond 64 bits): those are no
// syntax errors, and the reader says what is wrong with their value.
bool json_number(std::string_view s);
// The length of the JSON number that s begins with, or 0: a sign or
// digits that do not make one (-, 1., 1e) begin none.
std::size_t json_number_length(std::string_view s);

}  // namespace igrp::json_text

#endif  // IGRP_TOOLS_SYNTAX_ERROR_HPP
