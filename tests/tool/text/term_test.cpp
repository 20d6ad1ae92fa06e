// SPDX-License-Identifier: MIT
// What the converter writes to a terminal: when it colours, and how names
// from a model file are shown.
#include "model_diff.hpp"
#include "term.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace igrp::term;

// The parser's result converts to bool, so a word it doesn't know comes back as false instead of
// as a default mode.
TEST(Term, ColorModeWords)
{
    EXPECT_EQ(parse_color_mode("auto"), ColorMode::automatic);
    EXPECT_EQ(parse_color_mode("always"), ColorMode::always);
    EXPECT_EQ(parse_color_mode("never"), ColorMode::never);
    // Matching is exact: a capital letter, a trailing space or a mere beginning of a word ("al")
    // is refused, and so is the empty string.
    for (const char *bad : {"", "Auto", "yes", "always ", "al"})
        EXPECT_FALSE(parse_color_mode(bad)) << bad;
}

TEST(Term, ColorOnlyOnATerminalUnlessTold)
{
    // no_color and term stand for environment variables, with nullptr for one that is not set,
    // which is how an unset NO_COLOR stays distinct from an empty one.
    struct Case {
        ColorMode mode;
        bool terminal;
        const char *no_color;
        const char *term;
        bool want;
    };
    // Automatic colours only when all three conditions hold: a terminal, NO_COLOR null or empty,
    // and a TERM that is set and not "dumb". The last two rows turn every condition against the
    // mode given, so they fail if an explicit choice is checked after the environment.
    const Case cases[] = {
        {ColorMode::automatic, true, nullptr, "xterm-256color", true},
        {ColorMode::automatic, false, nullptr, "xterm", false},   // a pipe or a file
        {ColorMode::automatic, true, "1", "xterm", false},        // NO_COLOR
        {ColorMode::automatic, true, "", "xterm", true},          // NO_COLOR empty: unset
        {ColorMode::automatic, true, nullptr, "dumb", false},
        {ColorMode::automatic, true, nullptr, nullptr, false},
        {ColorMode::always, false, "1", "dumb", true},            // told: even in a pipe
        {ColorMode::never, true, nullptr, "xterm", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(use_color(c.mode, c.terminal, c.no_color, c.term), c.want)
            << static_cast<int>(c.mode) << " terminal " << c.terminal << " NO_COLOR "
            << (c.no_color ? c.no_color : "(unset)") << " TERM " << (c.term ? c.term : "(unset)");
}

TEST(Term, PaintWrapsInTheStyleAndResets)
{
    // The leading spaces lie inside the coloured span, and the reset comes last so that the colour
    // can't run on into the next output.
    EXPECT_EQ(paint(Style::added, "  added    x: 1", true), "\033[32m  added    x: 1\033[0m");
    EXPECT_EQ(paint(Style::removed, "r", true), "\033[31mr\033[0m");
    EXPECT_EQ(paint(Style::changed, "c", true), "\033[33mc\033[0m");
    // Bold and magenta share one sequence, so the single reset ends both.
    EXPECT_EQ(paint(Style::warning, "warning:", true), "\033[1;35mwarning:\033[0m");
    // With colour off the text comes back byte for byte, without even a reset.
    EXPECT_EQ(paint(Style::added, "  added    x: 1", false), "  added    x: 1");
}

TEST(Term, EscapeKeepsPrintableTextAndEscapesTheRest)
{
    struct Case {
        std::string in, escaped, quoted;
    };
    const Case cases[] = {
        {"Route Map / Route Policy", "Route Map / Route Policy", "\"Route Map / Route Policy\""},
        {"Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac", "Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac",
         "\"Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac\""},                 // UTF-8 kept
        {"r1\033[2J\033]0;title\a", "r1\\e[2J\\e]0;title\\a", "\"r1\\e[2J\\e]0;title\\a\""},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd", "\"a\\nb\\tc\\rd\""},
        {std::string("n\0l", 3), "n\\x00l", "\"n\\x00l\""},
        {"del\x7f", "del\\x7f", "\"del\\x7f\""},
        {"c1\xc2\x9b", "c1\\u009b", "\"c1\\u009b\""},                   // C1 CSI
        {"bidi\xe2\x80\xae", "bidi\\u202e", "\"bidi\\u202e\""},          // right-to-left override
        {"ls\xe2\x80\xa8", "ls\\u2028", "\"ls\\u2028\""},                // line separator
        {"bad\xff\xc3", "bad\\xff\\xc3", "\"bad\\xff\\xc3\""},           // not UTF-8, cut short
        {"over\xc0\xaf", "over\\xc0\\xaf", "\"over\\xc0\\xaf\""},        // overlong '/'
        {"sur\xed\xa0\x80", "sur\\xed\\xa0\\x80", "\"sur\\xed\\xa0\\x80\""},  // a surrogate
        {"q\"b\\", "q\"b\\", "\"q\\\"b\\\\\""},
        {"", "", "\"\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(escape(c.in), c.escaped) << c.escaped;
        EXPECT_EQ(quote(c.in), c.quoted) << c.escaped;
    }
}

// Both functions quote an empty name, one with a space at either end, and one holding a quotation
// mark or a control character. attribute_name also quotes for path syntax, since a dot or bracket
// inside an attribute's name would read as a step of the path.
TEST(Term, NamesAreQuotedWhenNotPlainOrWhenTheyHoldPathSyntax)
{
    struct Case {
        std::string in, object, attribute;
    };
    // Inner spaces and slashes need no quotes. "core1.lab" separates the two rules: bare as an
    // object, quoted as an attribute.
    const Case cases[] = {
        {"IGRP Start Time", "IGRP Start Time", "IGRP Start Time"},
        {"Route Map / Route Policy", "Route Map / Route Policy", "Route Map / Route Policy"},
        {"Timers [0].Flush Value", "Timers [0].Flush Value", "\"Timers [0].Flush Value\""},
        {"core1.lab", "core1.lab", "\"core1.lab\""},
        {"a]b", "a]b", "\"a]b\""},
        {"r1\033[31m", "\"r1\\e[31m\"", "\"r1\\e[31m\""},
        {"two\nlines", "\"two\\nlines\"", "\"two\\nlines\""},
        {" lead", "\" lead\"", "\" lead\""},
        {"trail ", "\"trail \"", "\"trail \""},
        {"\"quoted\"", "\"\\\"quoted\\\"\"", "\"\\\"quoted\\\"\""},
        {"", "\"\"", "\"\""},
        // Past a byte beyond ASCII, the same bytes still count.
        {"Z\xc3\xbcrich.lab", "Z\xc3\xbcrich.lab", "\"Z\xc3\xbcrich.lab\""},
        {"\xc3\xbc\"q", "\"\xc3\xbc\\\"q\"", "\"\xc3\xbc\\\"q\""},
        {"\xc3\xbc\x7f", "\"\xc3\xbc\\x7f\"", "\"\xc3\xbc\\x7f\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(name(c.in), c.object) << c.object;
        EXPECT_EQ(attribute_name(c.in), c.attribute) << c.attribute;
    }
}

// A file's name shows as an object's does, "-" as standard input.
TEST(Term, FileNamesShowAsNamesDoAndDashIsStandardInput)
{
    EXPECT_EQ(file_name("-"), "standard input");
    // Only the exact argument "-" is special; a path to a file of that name is shown as it is.
    EXPECT_EQ(file_name("./-"), "./-");
    EXPECT_EQ(file_name("models/a b.json"), "models/a b.json");
    // This name holds a real backslash followed by n, the next one a newline. Doubling the
    // backslash keeps the two apart on screen.
    EXPECT_EQ(file_name("n\\nl.json"), "\"n\\\\nl.json\"");
    EXPECT_EQ(file_name("n\nl.json"), "\"n\\nl.json\"");
}

// The edges of what is escaped: each range of controls, separators and
// bidirectional formatting characters at both ends, the characters just
// outside it kept, each control with a letter escape, and the largest code
// point against the first past it.
TEST(Term, EscapesEachUnprintableRangeToItsEnds)
{
    // Worked at one edge: E2 81 A5 is U+2065 and stays, E2 81 A6 is U+2066 and is escaped. U+061C
    // is a range of one, so both its neighbours are kept. F4 8F BF BF is U+10FFFF; F4 90 80 80
    // would be U+110000, so it is treated as invalid bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1f", "\\x1f"},           {" ~", " ~"},
        {"\b\v\f", "\\b\\v\\f"},     {"\xc2\x80", "\\u0080"},
        {"\xc2\x9f", "\\u009f"},      {"\xc2\xa0", "\xc2\xa0"},
        {"\xd8\x9b", "\xd8\x9b"},     {"\xd8\x9c", "\\u061c"},
        {"\xd8\x9d", "\xd8\x9d"},     {"\xe2\x80\x8d", "\xe2\x80\x8d"},
        {"\xe2\x80\x8e", "\\u200e"},  {"\xe2\x80\x8f", "\\u200f"},
        {"\xe2\x80\x90", "\xe2\x80\x90"}, {"\xe2\x80\xa7", "\xe2\x80\xa7"},
        {"\xe2\x80\xa8", "\\u2028"},  {"\xe2\x80\xae", "\\u202e"},
        {"\xe2\x80\xaf", "\xe2\x80\xaf"}, {"\xe2\x81\xa5", "\xe2\x81\xa5"},
        {"\xe2\x81\xa6", "\\u2066"},  {"\xe2\x81\xa9", "\\u2069"},
        {"\xe2\x81\xaa", "\xe2\x81\xaa"}, {"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const auto &[in, escaped] : cases) {
        EXPECT_EQ(escape(in), escaped) << escaped;
        // A name shows bare when escaping leaves it unchanged, except " ~": nothing in it is
        // escaped, but its leading space still calls for quotes.
        EXPECT_EQ(shows_bare(in), in == escaped && in != " ~") << escaped;
    }
}

// The change summary builds its paths from the names it shows safely: a
// name holding path syntax or a control character is one quoted name.
TEST(Term, SummaryPathsShowEachNameSafely)
{
    using velk::Row;
    using velk::Table;
    using velk::Value;
    // Row 0 exists on both sides, so the differences are the attributes inside it and not a whole
    // added row.
    const Row before = Row().with("IGRP Parameters", Value::table(Table().add(Row())));
    const Row after = Row().with(
        "IGRP Parameters",
        Value::table(Table().add(Row()
                                     .with("Timers [0].Flush Value", Value::integer(630))
                                     .with("Hold\033[8m", Value::integer(1))
                                     .with("Flush Value", Value::integer(2)))));
    std::string lines;
    // The name writer passed here does the quoting. The call returns the number of lines it
    // appended, one for each added attribute.
    EXPECT_EQ(igrp::model_diff::append_lines(lines, before, after,
                                             {igrp::term::append_attribute_name, {}, {}, {}, {}}),
              3u);
    // Without quotes the first name would read as a Flush Value in row 0 of a nested Timers table.
    // The lines follow the order of the with calls, not the alphabet.
    EXPECT_EQ(lines, "  added    IGRP Parameters [0].\"Timers [0].Flush Value\": 630\n"
                     "  added    IGRP Parameters [0].\"Hold\\e[8m\": 1\n"
                     "  added    IGRP Parameters [0].Flush Value: 2\n");
}

}  // namespace
