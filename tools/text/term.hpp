// SPDX-License-Identifier: MIT
// term.hpp - what the converter writes to a person's terminal: colour when
// it is wanted, and names from a model file shown so that they can neither
// drive the terminal nor read as something else.
#ifndef IGRP_TOOLS_TERM_HPP
#define IGRP_TOOLS_TERM_HPP

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::term {

// --color=auto|always|never.
enum class ColorMode { automatic, always, never };

// "auto", "always", "never"; nothing for any other word.
std::optional<ColorMode> parse_color_mode(std::string_view word);

// Whether to colour a stream: always or never as told; for auto, only a
// terminal, and not when NO_COLOR is set and not empty, nor when TERM is
// unset or "dumb".  no_color and term are the environment's values (null
// when unset).
bool use_color(ColorMode mode, bool is_terminal, const char *no_color, const char *term);

// The same for file descriptor fd, from isatty and the environment.
bool use_color(ColorMode mode, int fd);

// Whether TERM (null when unset) names a terminal that takes escape
// sequences: set, not empty and not "dumb".
bool capable_term(const char *term);

// Whether fd is a terminal that escape sequences can be drawn on (a
// progress line, colour): isatty, and TERM as capable_term says.
bool capable_terminal(int fd);

enum class Style { added, changed, removed, warning };

// text between the style's SGR sequence and a reset when color is true;
// text itself otherwise.
std::string paint(Style style, std::string_view text, bool color);
// The two ends of paint's text, for text written piece by piece: the
// style's SGR sequence, and the reset.
std::string_view sgr(Style style);
constexpr std::string_view sgr_reset = "\033[0m";

// text with what is not printable written as a C-style escape: control
// characters (\n, \t, \e, \x01 ...), DEL, invalid UTF-8 bytes (\xff), C1
// controls, line separators and bidirectional formatting characters
// (\u202e).  Printable UTF-8 is kept as it is.
std::string escape(std::string_view text);

// Whether escape() writes the code point c as an escape: C0 and C1
// controls, DEL, the line and paragraph separators and the characters
// that reorder bidirectional text.
bool unprintable(std::uint32_t c);

// A value quoted in a refusal: escaped as above, at most its first most
// bytes (cut on a character boundary), then "..." when there was more, so
// that a value of megabytes is never echoed whole.
std::string escape_prefix(std::string_view text, std::size_t most = 32);

// text in double quotes, escaped as above and with '"' and '\' escaped.
std::string quote(std::string_view text);
// The same appended to out.
void append_quote(std::string &out, std::string_view text);

// Whether text shows as it is, unquoted: not empty, no leading or
// trailing white space, nothing that escape() would change, and no
// double quote or backslash (which would read as the start of an escape).
bool shows_bare(std::string_view text);

// An object's name or model as the summary shows it: as it is when it
// shows bare, else quoted.
std::string name(std::string_view text);
// The same appended to out.
void append_name(std::string &out, std::string_view text);

// A file's name as every message and report line shows it: "standard
// input" for "-", else as name() shows it, so that a name with a newline
// in it and one with a backslash and an n in it never read alike.
std::string file_name(std::string_view path);

// One attribute name of a path as the summary shows it: as it is when it
// shows bare and is free of path syntax ('.', '[', ']'), else quoted, so that
// "Timers [0].Flush Value" as one name reads "IGRP Parameters [0]."Timers
// [0].Flush Value"" and never like a path of three names.
std::string attribute_name(std::string_view text);
// The same appended to out.
void append_attribute_name(std::string &out, std::string_view text);

}  // namespace igrp::term

#endif  // IGRP_TOOLS_TERM_HPP
