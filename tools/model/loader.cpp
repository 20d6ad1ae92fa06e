// SPDX-License-Identifier: MIT
// loader.cpp - the Loader's refusals (a syntax error anywhere in the file
// first), the keys it reads, and the scalars: how a value is classified,
// integers, reals and texts.
#include "loader.hpp"

#include "json_text.hpp"

#include "model_text.hpp"
#include "syntax_error.hpp"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace igrp::model_json::loading {

const char *shape_name(Shape s)
{
    switch (s) {
    case Shape::integer: return "an integer";
    case Shape::real: return "a real";
    case Shape::text: return "a text";
    case Shape::symbol: return "a symbol";
    case Shape::table: return "a table";
    case Shape::object: return "an object";
    case Shape::boolean: return "a boolean";
    case Shape::null: return "null";
    }
    return "a value";
}

std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && json_space(token.back()))
        token.remove_suffix(1);
    return token;
}

// The place of the first byte of a word loaded from memory whose bytes
// are either 0 or 0xFF, not all 0.
static std::size_t first_byte(std::uint64_t word)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return static_cast<std::size_t>(__builtin_ctzll(word)) / 8;
#else
    return static_cast<std::size_t>(__builtin_clzll(word)) / 8;
#endif
}

// A file that is not JSON, or nested too deep, is refused as such
// before anything the format says about its values, wherever in the
// file the two are.
void Loader::refuse_if_malformed()
{
    // The text is a PaddedText's: the walk may read it in place, with the
    // parser that read it so far (the model is refused either way).
    if (auto e = json_text::find_syntax_error(text_, max_depth, text_.size() + PaddedText::padding, &parser_))
        throw BadInput(std::move(e->path), e->what);
}

void Loader::fail(const std::string &message)
{
    // The text given back is read again first: the path's keys may be in
    // it, and the walk reads it all.  Then the path is spelt out: its keys
    // may be in the parser's buffer, which the walk reuses.
    if (release_)
        release_->restore();
    std::string path = path_text();
    refuse_if_malformed();
    throw BadInput(std::move(path), message);
}

void Loader::syntax(simdjson::error_code e)
{
    if (release_)
        release_->restore();
    std::string path = path_text();
    refuse_if_malformed();
    // The walk over the whole text found nothing: say what the parser
    // said here.
    throw BadInput(std::move(path), std::string("malformed JSON: ") + simdjson::error_message(e));
}

// The content of the string whose text starts at raw (after its
// opening quote), when it holds no escape: a view into the file's text
// itself, neither unescaped nor copied by the parser.  The string was
// closed (the parser found its end), so the first quote or backslash is
// either its end or an escape; sixteen bytes at a time are compared with
// both at once (a vector of GCC's, SSE2 on x86-64), the last reading into
// the text's padding.
std::optional<std::string_view> Loader::escape_free_string(const char *raw) const
{
    typedef unsigned char Bytes __attribute__((vector_size(16)));
    typedef std::uint64_t Words __attribute__((vector_size(16)));
    const char *end = text_.data() + text_.size();
    for (const char *p = raw; p < end; p += 16) {
        Bytes bytes;
        std::memcpy(&bytes, p, sizeof bytes);
        // 0xFF where a byte is either character, 0 elsewhere.
        const auto found = (bytes == '"') | (bytes == '\\');
        Words words;
        static_assert(sizeof found == sizeof words, "sixteen bytes");
        std::memcpy(&words, &found, sizeof words);
        std::size_t at = 0;
        if (words[0])
            at = first_byte(words[0]);
        else if (words[1])
            at = 8 + first_byte(words[1]);
        else
            continue;
        if (p[at] != '"')
            return std::nullopt;
        return std::string_view(raw, static_cast<std::size_t>(p + at - raw));
    }
    return std::nullopt;  // no end in the text: the parser's to say
}

std::string_view Loader::unescaped_key(od::field &field)
{
    if (const auto verbatim = escape_free_string(field.key().raw()))
        return *verbatim;
    std::string_view key;
    check(field.unescaped_key().get(key));
    return key;
}

void Loader::enter()
{
    if (path_.size() >= static_cast<std::size_t>(max_depth))
        fail("nested deeper than " + std::to_string(max_depth) + " levels");
}

// Looks at the keys of an object value without reading their values,
// then rewinds it.
ObjectKeys Loader::object_keys(od::object &obj)
{
    ObjectKeys k;
    for (auto member : obj) {
        od::field field;
        check(std::move(member).get(field));
        const std::string_view key = unescaped_key(field);
        bool *flag = key == "symbol" ? &k.symbol : key == "kind" ? &k.kind : key == "rows" ? &k.rows : nullptr;
        if (flag && *flag) {
            Key at(*this, key);
            fail("duplicate key");
        }
        if (flag)
            *flag = true;
        ++k.count;
    }
    check(obj.reset().error());
    return k;
}

Loader::Classified Loader::classify(od::value &v, od::object &obj)
{
    Classified c{Shape::null, false, 0, {}};
    switch (type_of(v)) {
    case od::json_type::number: {
        // Digits alone, within 64 bits: an integer, read.  Else the
        // parser's look at the number: a fraction or an exponent makes it
        // a real.  A text that is no number is refused when the number is
        // read.
        if (!v.get_int64().get(c.whole)) {
            c.shape = Shape::integer;
            c.read = true;
            return c;
        }
        od::number_type number;
        check(v.get_number_type().get(number));
        c.shape = number == od::number_type::floating_point_number ? Shape::real : Shape::integer;
        return c;
    }
    case od::json_type::string: c.shape = Shape::text; return c;
    case od::json_type::array: c.shape = Shape::table; return c;
    case od::json_type::boolean: {
        const std::string_view t = token(v);
        if (t != "true" && t != "false")
            syntax(simdjson::T_ATOM_ERROR);
        c.shape = Shape::boolean;
        return c;
    }
    case od::json_type::null:
        if (token(v) != "null")
            syntax(simdjson::N_ATOM_ERROR);
        c.shape = Shape::null;
        return c;
    case od::json_type::object:
        enter();
        check(v.get_object().get(obj));
        c.keys = object_keys(obj);
        c.shape = c.keys.shape();
        return c;
    }
    syntax(simdjson::INCORRECT_TYPE);
}

// A JSON integer that must fit in 32 bits.
int Loader::integer(od::value &v, const Classified &c)
{
    std::int64_t n = c.whole;
    if ((!c.read && v.get_int64().get(n)) || n < INT_MIN || n > INT_MAX)
        fail("integer " + std::string(token(v)) + " is out of range (32-bit)");
    return static_cast<int>(n);
}

// Any JSON number read as a real, by its value whatever the length of
// its text: an exponent of many digits that the parser refuses is read
// again by strtod, which gives 0 for an underflow.
double Loader::real(od::value &v)
{
    double d = 0;
    if (v.get_double().get(d)) {
        const std::string_view lexeme = token(v);
        if (!json_text::json_number(lexeme))
            syntax(simdjson::NUMBER_ERROR);
        const std::string copy(lexeme);
        char *end = nullptr;
        d = std::strtod(copy.c_str(), &end);
        if (end != copy.c_str() + copy.size())
            d = HUGE_VAL;
    }
    if (!std::isfinite(d))
        fail("number " + std::string(token(v)) + " is out of range (beyond a double)");
    return d;
}

// A text value: copied from the file's text when it holds no escape (the
// parser only steps over it), else as the parser unescaped it.
velk::Text Loader::text(od::value &v)
{
    const char *start = v.raw_json_token().data();
    if (*start == '"') {
        if (const auto verbatim = escape_free_string(start + 1)) {
            od::raw_json_string consumed;
            check(v.get_raw_json_string().get(consumed));
            return velk::Text(*verbatim);
        }
    }
    std::string_view s;
    check(v.get_string().get(s));
    return velk::Text(s);
}

}  // namespace igrp::model_json::loading
