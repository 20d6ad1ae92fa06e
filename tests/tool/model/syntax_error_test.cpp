// SPDX-License-Identifier: MIT
// The syntax error of a refused model file: its place (path, line,
// column, byte) and what stops the text being JSON, and a key named the
// same way there as in the reader's own refusals.
#include "json_text.hpp"
#include "model_json.hpp"
#include "syntax_error.hpp"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

namespace {

namespace mj = igrp::model_json;

// An object whose attributes are body; they start at byte 57.
std::string attrs(const std::string &body)
{
    return R"({"objects": [{"name": "r1", "model": "m", "attributes": {)" + body + "}}]}";
}

// The refusal of text: "PATH: MESSAGE".
std::string refusal(const std::string &text)
{
    velk::Host host;
    try {
        mj::load_model(text, host);
    } catch (const mj::BadInput &e) {
        return e.describe();
    }
    return "loaded";
}

// A key is named as the parser unescapes it, in a syntax error as in a
// refusal of a value that is JSON: the same path for both.
TEST(SyntaxError, NamesAKeyAsTheReaderDoes)
{
    struct Case {
        const char *key, *path;
    } cases[] = {
        {R"(x\u0041)", "$.objects[0].attributes.xA"},
        {R"(\u00e9t\u00e9)", "$.objects[0].attributes[\"\xc3\xa9t\xc3\xa9\"]"},
        {R"(T\u0020X)", "$.objects[0].attributes[\"T X\"]"},
        {R"(A\n)", "$.objects[0].attributes[\"A\\n\"]"},
        {R"(\"q\")", "$.objects[0].attributes[\"\\\"q\\\"\"]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        const std::string key = std::string("\"") + c.key + "\"";
        const std::string syntax = refusal(attrs(key + ": tru"));
        const std::string type = refusal(attrs(key + ": true"));
        EXPECT_EQ(syntax.substr(0, syntax.find(": malformed JSON")), c.path) << syntax;
        EXPECT_EQ(type.substr(0, type.find(": a boolean")), c.path) << type;
    }
    // At the top level too, and in a row.
    EXPECT_EQ(refusal(R"({"x\u0041": tru})"), "$.xA: malformed JSON at line 1, column 13 (byte 12): expected a value, not 't'");
    EXPECT_EQ(refusal(R"({"x\u0041": true})"), "$.xA: unknown key; a model has only \"layout\" and \"objects\"");
    EXPECT_EQ(refusal(attrs(R"("T": [{"x\u0041": 01}])")),
              "$.objects[0].attributes.T[0].xA: malformed JSON at line 1, column 76 (byte 75): not a number: '01'");
}

// What the walk says at each way of breaking the text, and where: the
// byte at fault, the path of the value there, else of its container.
TEST(SyntaxError, SaysWhatIsWrongAtTheByteItIsWrongAt)
{
    struct Case {
        std::string text, path, what;
    } cases[] = {
        {"", "$", "line 1, column 1 (byte 0): no JSON value (the text is empty or only whitespace)"},
        {" \n ", "$", "line 2, column 2 (byte 3): no JSON value (the text is empty or only whitespace)"},
        {"tru", "$", "line 1, column 1 (byte 0): expected a value, not 't'"},
        {"12 x", "$", "line 1, column 4 (byte 3): text after the end of the JSON value: 'x'"},
        {R"({"a": 1} [2])", "$", "line 1, column 10 (byte 9): text after the end of the JSON value: '[2]'"},
        {R"({"a": [)", "$.a", "line 1, column 8 (byte 7): the text ends inside an array"},
        {R"({"a": )", "$", "line 1, column 7 (byte 6): the text ends inside an object"},
        {R"({"a": 1)", "$", "line 1, column 8 (byte 7): the text ends inside an object"},
        {R"({"a": "x)", "$.a", "line 1, column 9 (byte 8): the text ends inside a string"},
        {R"({"a": "x\)", "$.a", "line 1, column 10 (byte 9): the text ends inside a string"},
        {R"({"a": 1, "b)", "$", "line 1, column 12 (byte 11): the text ends inside a string"},
        {R"({"a": "x\u)", "$.a", "line 1, column 9 (byte 8): \\u must be followed by four hex digits"},
        {R"({"a\u)", "$", "line 1, column 4 (byte 3): \\u must be followed by four hex digits"},
        {R"({"a" 1})", "$", "line 1, column 6 (byte 5): expected ':', not '1'"},
        {R"({"a": 1, "b\"" 2})", "$", "line 1, column 16 (byte 15): expected ':', not '2'"},
        {R"({"a": 1 "b": 2})", "$", "line 1, column 9 (byte 8): expected ',' or '}', not '\"'"},
        {R"({"a": "x" "b": 2})", "$", "line 1, column 11 (byte 10): expected ',' or '}', not '\"'"},
        {R"({"a": 1,})", "$", "line 1, column 9 (byte 8): expected a key in quotes, not '}'"},
        {R"({1: 2})", "$", "line 1, column 2 (byte 1): expected a key in quotes, not '1'"},
        {"{\n  \"a\": [\n    {]\n}", "$.a[0]", "line 3, column 6 (byte 16): expected a key in quotes, not ']'"},
        {R"({"a": [1 2]})", "$.a", "line 1, column 10 (byte 9): expected ',' or ']', not '2'"},
        {R"({"a": [1, ]})", "$.a[1]", "line 1, column 11 (byte 10): expected a value, not ']'"},
        {R"({"a": [,]})", "$.a[0]", "line 1, column 8 (byte 7): expected a value, not ','"},
        {R"({"a": @})", "$.a", "line 1, column 7 (byte 6): expected a value, not '@'"},
        {R"({"a": nul})", "$.a", "line 1, column 7 (byte 6): expected a value, not 'n'"},
        {R"({"a": [falsey]})", "$.a[0]", "line 1, column 8 (byte 7): expected a value, not 'f'"},
        {R"({"a": 01})", "$.a", "line 1, column 7 (byte 6): not a number: '01'"},
        {R"({"a": 1.})", "$.a", "line 1, column 7 (byte 6): not a number: '1.'"},
        {R"({"a": -})", "$.a", "line 1, column 7 (byte 6): not a number: '-'"},
        {R"({"a": 1.2.3})", "$.a", "line 1, column 7 (byte 6): not a number: '1.2.3'"},
        // A number or literal with something after it that cannot follow
        // a value: the separator is missing.
        {R"({"a": 12ab})", "$", "line 1, column 9 (byte 8): expected ',' or '}', not 'a'"},
        {R"([0x1])", "$", "line 1, column 3 (byte 2): expected ',' or ']', not 'x'"},
        {R"({"a": true"b": 1})", "$", "line 1, column 11 (byte 10): expected ',' or '}', not '\"'"},
        {R"({"a": [null-1]})", "$.a", "line 1, column 12 (byte 11): expected ',' or ']', not '-'"},
        {"null x", "$", "line 1, column 6 (byte 5): text after the end of the JSON value: 'x'"},
        {"true]", "$", "line 1, column 5 (byte 4): text after the end of the JSON value: ']'"},
        {"1e400 2", "$", "line 1, column 7 (byte 6): text after the end of the JSON value: '2'"},
        {R"("a" "b")", "$", "line 1, column 5 (byte 4): text after the end of the JSON value: '\"b\"'"},
        {R"("a\q")", "$", "line 1, column 3 (byte 2): unknown escape '\\x5cq'"},
        // A backslash outside a string, before a quote: reported where
        // the text stops being JSON, on every kernel of the parser.
        {R"({"a": \"x"})", "$.a", "line 1, column 7 (byte 6): expected a value, not '\\x5c'"},
        // So is a quote inside a token that is no JSON: whether it opens
        // a string differs between the kernels.
        {R"({"a": 2"b": 1})", "$", "line 1, column 8 (byte 7): expected ',' or '}', not '\"'"},
        // A number longer than a message shows of it is read whole.
        {"{\"a\": " + std::string(40, '9') + "\"b\": 1}", "$",
         "line 1, column 47 (byte 46): expected ',' or '}', not '\"'"},
        {std::string(40, '9') + "x", "$", "line 1, column 41 (byte 40): text after the end of the JSON value: 'x'"},
        {std::string(40, '9') + "1.x", "$", "line 1, column 1 (byte 0): not a number: '" + std::string(32, '9') + "'"},
        {"{\"a\": x\"y\n\"}", "$.a", "line 1, column 7 (byte 6): expected a value, not 'x'"},
        {R"({"a": "x\qy"})", "$.a", "line 1, column 9 (byte 8): unknown escape '\\x5cq'"},
        {R"({"a\qy": 1})", "$", "line 1, column 4 (byte 3): unknown escape '\\x5cq'"},
        {R"({"a": "\u12g4"})", "$.a", "line 1, column 8 (byte 7): \\u must be followed by four hex digits"},
        {R"({"a": "\ud800"})", "$.a", "line 1, column 8 (byte 7): a high surrogate \\ud800 must be followed by a low one"},
        {R"({"a": "\udc00"})", "$.a", "line 1, column 8 (byte 7): a lone low surrogate \\udc00"},
        {"{\"a\": \"x\ty\"}", "$.a", "line 1, column 9 (byte 8): a control character (\\x09) in a text must be escaped"},
        {"{\"a\tb\": 1}", "$", "line 1, column 4 (byte 3): a control character (\\x09) in a text must be escaped"},
        {"{\"a\": \"x\xc0\xafy\"}", "$.a", "line 1, column 9 (byte 8): invalid UTF-8 in a text: \\xc0\\xaf"},
        {"{\"\xff\": 1}", "$", "line 1, column 3 (byte 2): invalid UTF-8 in a text: \\xff"},
        {"{\"a\": \xff}", "$.a", "line 1, column 7 (byte 6): expected a value, not '\\xff'"},
        {"{\"a\": \"\xc3\xa9\", \"b\": \xc3\xa9}", "$.b", "line 1, column 18 (byte 17): expected a value, not '\\xc3'"},
        // The first fault in the text is the one reported, whichever the
        // parser meets first.
        {"{\"a\": tru, \"b\": \"\xff\"}", "$.a", "line 1, column 7 (byte 6): expected a value, not 't'"},
        {"{\"a\": \"\xff\", \"b\": \"x\ty\"}", "$.a", "line 1, column 8 (byte 7): invalid UTF-8 in a text: \\xff"},
        {"{\"a\": \"x\ty\", \"b\": \"\xff\"}", "$.a", "line 1, column 9 (byte 8): a control character (\\x09) in a text must be escaped"},
        {"{\"a\": [1}, \"b\": \"x", "$.a", "line 1, column 9 (byte 8): expected ',' or ']', not '}'"},
        {"{\"a\": \"x\\q\xff\"}", "$.a", "line 1, column 9 (byte 8): unknown escape '\\x5cq'"},
        {"{\"a\": \"\xff\\q\"}", "$.a", "line 1, column 8 (byte 7): invalid UTF-8 in a text: \\xff"},
        {"{\"a\\q\xff\": 1}", "$", "line 1, column 4 (byte 3): unknown escape '\\x5cq'"},
        {R"({"a\ud800" 1})", "$", "line 1, column 4 (byte 3): a high surrogate \\ud800 must be followed by a low one"},
        // A backslash escapes for the parser a byte of any kind.
        {"{\"a\": \"x\\\ty\"}", "$.a", "line 1, column 9 (byte 8): unknown escape '\\x5c\\x09'"},
        {"{\"a\": \"x\\\xffy\"}", "$.a", "line 1, column 9 (byte 8): unknown escape '\\x5c\\xff'"},
        {"{\"a\": \"x\\\xc3\xa9y\"}", "$.a", "line 1, column 9 (byte 8): unknown escape '\\x5c\\xc3'"},
        {"{\"a\": \\\xff}", "$.a", "line 1, column 7 (byte 6): expected a value, not '\\x5c'"},
    };
    // On the kernel the machine picks and on the portable one, which
    // every machine has: they differ on text that is no JSON.
    const simdjson::implementation *picked = simdjson::get_active_implementation();
    const simdjson::implementation *portable = simdjson::get_available_implementations()["fallback"];
    ASSERT_TRUE(portable);
    for (const simdjson::implementation *kernel : {picked, portable}) {
        simdjson::get_active_implementation() = kernel;
        for (const Case &c : cases) {
            SCOPED_TRACE(kernel->name() + ": " + c.text);
            // Walked in a copy, and in place when the parser may read
            // past the end.
            std::string padded = c.text + std::string(64, '\0');
            for (const std::size_t readable : {std::size_t(0), padded.size()}) {
                const auto e = igrp::json_text::find_syntax_error(std::string_view(padded.data(), c.text.size()),
                                                                  256, readable);
                ASSERT_TRUE(e);
                EXPECT_EQ(e->path, c.path);
                EXPECT_EQ(e->what, "malformed JSON at " + c.what);
            }
        }
    }
    simdjson::get_active_implementation() = picked;
}

// Numbers that are JSON though the parser cannot hold them, and texts
// that are JSON, have no syntax error: the reader says what is wrong.
TEST(SyntaxError, NoneInJson)
{
    for (const std::string text :
         {R"({"a": [1e400, -1e99999999999999999999, 123456789012345678901234, 1e00000000000000000001]})",
          R"({"a\u0041": "\ud83d\ude00 \u00e9", "b": [true, false, null, {}, []], "c": -0.5E+3})", "1e400", " null ",
          R"("x")", R"( 12 )", "{}"})
        EXPECT_FALSE(igrp::json_text::find_syntax_error(text, 256)) << text;
}

}  // namespace
