// SPDX-License-Identifier: MIT
// syntax_error.cpp - the first syntax error of a text: a walk over every
// value with simdjson's On-Demand parser, the one that reads the models.
// The parser says what failed and where it stands; the walk knows what
// it was reading (a value, a key, what follows a member) and the path
// there, and the message shows the bytes at that place.  The faults for
// which the parser refuses the whole text are found in its bytes
// (text_faults.*) and reported when the walk comes to them.
#include "syntax_error.hpp"

#include "json_path.hpp"
#include "json_text.hpp"
#include "text_faults.hpp"

#include <simdjson.h>

#include <algorithm>
#include <cctype>

namespace igrp::json_text {

namespace {

namespace od = simdjson::ondemand;

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes of the scalar at text[at]: up to the next delimiter, at most
// most (a message shows 32).
std::string_view scalar_at(std::string_view text, std::size_t at, std::size_t most = std::string_view::npos)
{
    std::size_t end = at;
    while (end < text.size() && end - at < most && std::string_view(",]} \t\r\n").find(text[end]) == std::string_view::npos)
        ++end;
    return text.substr(at, end - at);
}

// The walk over every value of the parser's copy of the text.
class Walk {
public:
    Walk(std::string_view text, simdjson::padded_string_view copy, std::size_t max_depth,
         std::optional<TextFault> fault)
        : text_(text), copy_(copy), max_depth_(max_depth), path_(max_depth + 2), fault_(std::move(fault))
    {
    }

    std::optional<SyntaxError> run(od::parser &parser)
    {
        od::document doc;
        const simdjson::error_code e = parser.iterate(copy_).get(doc);
        if (e == simdjson::EMPTY)
            return failure(text_.size(), "no JSON value (the text is empty or only whitespace)");
        if (e)
            return std::nullopt;  // the caller says what the parser said
        if (!document(doc))
            return error_;
        if (fault_)  // the walk never came to it
            return failure(fault_->located.offset, fault_->located.what);
        return std::nullopt;
    }

private:
    // The walk stops at the first failure: each step returns false then.
    bool fail(std::size_t offset, const std::string &what) { return fail_at(path_.text(), offset, what); }
    // The same, reported at the container of the value being read.
    bool fail_in_container(std::size_t offset, const std::string &what)
    {
        return fail_at(path_.text(path_.size() ? path_.size() - 1 : 0), offset, what);
    }
    bool fail_at(std::string path, std::size_t offset, const std::string &what)
    {
        // A fault of the text before the failure comes first: in a key
        // that the parser stopped after before the walk read it, say.
        if (fault_ && fault_->located.offset <= offset && what != fault_->located.what) {
            Located found = fault_->located;
            // Unless a bad escape before it in its string.
            if (auto escape = bad_escape(text_, fault_->inside); escape && escape->offset < found.offset)
                found = std::move(*escape);
            return fail_at(std::move(path), found.offset, found.what);
        }
        error_ = SyntaxError{offset, std::move(path), "malformed JSON at " + position(text_, offset) + ": " + what};
        return false;
    }
    std::optional<SyntaxError> failure(std::size_t offset, const std::string &what)
    {
        fail(offset, what);
        return error_;
    }

    std::size_t offset_of(const char *p) const { return static_cast<std::size_t>(p - copy_.data()); }

    // Where the parser stands: the next token's offset, or the end of the
    // text when none is left.
    std::size_t here(od::document &doc) const
    {
        const char *p = nullptr;
        if (doc.current_location().get(p))
            return text_.size();
        return std::min(offset_of(p), text_.size());
    }

    std::string byte_at(std::size_t at) const { return "'" + shown(text_.substr(at, 1)) + "'"; }

    // The first fault of the text, when it lies in the string at
    // [from, to): reported at the path the walk has.
    bool fault_in(std::size_t from, std::size_t to)
    {
        if (fault_ && fault_->inside >= from && fault_->inside < to)
            return fail(fault_->located.offset, fault_->located.what);
        return true;
    }

    // inside: "an object" or "an array", the value's container; null for
    // the text's one value.
    bool expected_value(std::size_t at, const char *inside)
    {
        if (at >= text_.size() && !inside)
            return fail(at, "the text ends where a value should be");
        if (at >= text_.size())
            return fail_in_container(at, std::string("the text ends inside ") + inside);
        return fail(at, "expected a value, not " + byte_at(at));
    }

    bool document(od::document &doc)
    {
        od::json_type type;
        const std::size_t at = here(doc);
        if (doc.type().get(type)) {
            if (at >= text_.size())
                return fail(at, "the text ends where a value should be");
            return fail(at, "expected a value, not " + byte_at(at));
        }
        if (type == od::json_type::object || type == od::json_type::array) {
            od::value v;
            if (doc.get_value().get(v))
                return fail(at, "expected a value, not " + byte_at(at));
            if (!value(doc, v, nullptr))
                return false;
        } else {
            return root_scalar(doc, type, at);
        }
        const char *rest = nullptr;
        if (doc.current_location().get(rest))
            return true;
        return fail(offset_of(rest), "text after the end of the JSON value: '" +
                                         shown(text_.substr(offset_of(rest), 16)) + "'");
    }

    // A text that is one string, number or literal, and whatever follows
    // it.
    bool root_scalar(od::document &doc, od::json_type type, std::size_t at)
    {
        if (type == od::json_type::number)
            return number(at, nullptr) && nothing_after(at + json_number_length(scalar_at(text_, at)));
        if (type != od::json_type::string)
            return literal(at, nullptr) && nothing_after(at + (text_[at] == 'f' ? 5 : 4));
        std::string_view s;
        if (doc.get_string().get(s) == simdjson::STRING_ERROR)
            return string_error(at);
        std::string_view token;
        if (doc.raw_json_token().get(token))
            return fail(at, "expected a value, not " + byte_at(at));
        std::size_t end = at + token.size();
        while (end > at && space(text_[end - 1]))
            --end;
        return fault_in(at, end) && nothing_after(end);
    }

    bool nothing_after(std::size_t end)
    {
        while (end < text_.size() && space(text_[end]))
            ++end;
        return end == text_.size() || unseparated(end, nullptr);
    }

    bool string_error(std::size_t at)
    {
        if (const auto found = bad_escape(text_, at))
            return fail(found->offset, found->what);
        if (fault_)  // an escape cut short by the end of the text, say
            return fail(fault_->located.offset, fault_->located.what);
        return fail(at, std::string("a text the parser refuses: ") + simdjson::error_message(simdjson::STRING_ERROR));
    }

    // One value, whose first byte the parser stands at.
    bool value(od::document &doc, od::value &v, const char *inside)
    {
        const std::size_t at = here(doc);
        od::json_type type;
        if (v.type().get(type))
            return expected_value(at, inside);
        switch (type) {
        case od::json_type::object: return object(doc, v, at);
        case od::json_type::array: return array(doc, v, at);
        case od::json_type::string: {
            std::string_view s;
            if (v.get_string().get(s))
                return string_error(at);  // unless a fault before it
            return fault_in(at, here(doc));
        }
        case od::json_type::number: return number(at, inside);
        case od::json_type::boolean:
        case od::json_type::null: return literal(at, inside);
        }
        return fail(at, "expected a value, not " + byte_at(at));
    }

    // The number at text[at].  A JSON number that the parser cannot hold
    // is no syntax error; one followed by a byte that cannot follow a
    // value is a value without the separator after it.
    bool number(std::size_t at, const char *inside)
    {
        const std::string_view lexeme = scalar_at(text_, at);
        const std::size_t n = json_number_length(lexeme);
        if (n == lexeme.size())
            return true;
        if (n == 0 || std::string_view("0123456789.eE").find(lexeme[n]) != std::string_view::npos)
            return fail(at, "not a number: '" + shown(scalar_at(text_, at, 32)) + "'");
        return unseparated(at + n, inside);
    }

    // true, false or null at text[at], the same way.
    bool literal(std::size_t at, const char *inside)
    {
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(at, word.size()) != word)
                continue;
            const std::size_t end = at + word.size();
            if (end < text_.size() && std::isalnum(static_cast<unsigned char>(text_[end])))
                break;
            std::size_t next = end;
            while (next < text_.size() && space(text_[next]))
                ++next;
            if (next >= text_.size() || std::string_view(",]}").find(text_[next]) != std::string_view::npos)
                return true;
            return unseparated(next, inside);
        }
        return fail(at, "expected a value, not " + byte_at(at));
    }

    // A byte at text[at] after a value, where a ',' or the end of its
    // container should be (inside as for expected_value).
    bool unseparated(std::size_t at, const char *inside)
    {
        while (at < text_.size() && space(text_[at]))
            ++at;
        if (!inside)
            return fail(at, "text after the end of the JSON value: '" + shown(text_.substr(at, 16)) + "'");
        const bool array = std::string_view(inside) == "an array";
        return fail_in_container(at, std::string("expected ',' or '") + (array ? ']' : '}') + "', not " + byte_at(at));
    }

    bool deep_enough(std::size_t at)
    {
        if (depth_ < max_depth_)
            return true;
        error_ = SyntaxError{at, path_.text(),
                             "nested deeper than " + std::to_string(max_depth_) + " levels at " + position(text_, at)};
        return false;
    }

    // The offset of the byte before text[at] that is not whitespace, or
    // npos.
    std::size_t before(std::size_t at) const
    {
        while (at > 0 && space(text_[at - 1]))
            --at;
        return at > 0 ? at - 1 : std::string_view::npos;
    }

    // The opening quote of the string literal that ends at text[end] (its
    // closing quote), when it is a key: the byte before it is '{' or ','.
    // npos otherwise.
    std::size_t key_ending_at(std::size_t end) const
    {
        if (end == std::string_view::npos || text_[end] != '"')
            return std::string_view::npos;
        for (std::size_t open = end; open-- > 0;) {
            std::size_t backslashes = 0;
            while (backslashes < open && text_[open - 1 - backslashes] == '\\')
                ++backslashes;
            if (text_[open] == '"' && backslashes % 2 == 0) {
                const std::size_t b = before(open);
                return b != std::string_view::npos && (text_[b] == '{' || text_[b] == ',') ? open
                                                                                          : std::string_view::npos;
            }
        }
        return std::string_view::npos;
    }

    // A member that the parser could not read: what should have stood
    // where it stopped.  A bad escape in the key before comes first.
    bool bad_member(od::document &doc)
    {
        const std::size_t at = here(doc);
        if (at >= text_.size())
            return fail(at, "the text ends inside an object");
        const std::size_t b = before(at);
        if (b != std::string_view::npos && (text_[b] == '{' || text_[b] == ','))
            return fail(at, "expected a key in quotes, not " + byte_at(at));
        const std::size_t key = key_ending_at(b);
        if (key == std::string_view::npos)
            return fail(at, "expected ',' or '}', not " + byte_at(at));
        if (const auto found = bad_escape(text_, key))
            return fail(found->offset, found->what);
        return fail(at, "expected ':', not " + byte_at(at));
    }

    bool object(od::document &doc, od::value &v, std::size_t at)
    {
        if (!deep_enough(at))
            return false;
        od::object obj;
        if (v.get_object().get(obj))
            return fail(at, "expected a value, not " + byte_at(at));
        ++depth_;
        for (auto member : obj) {
            od::field field;
            if (std::move(member).get(field))
                return bad_member(doc);
            const std::size_t key_at = offset_of(field.key().raw()) - 1;
            std::string_view key;
            if (field.unescaped_key().get(key))
                return string_error(key_at);  // unless a fault before it
            if (!fault_in(key_at, here(doc)))
                return false;
            json_text::Path::Key segment(path_, key);
            if (!value(doc, field.value(), "an object"))
                return false;
        }
        --depth_;
        return true;
    }

    bool array(od::document &doc, od::value &v, std::size_t at)
    {
        if (!deep_enough(at))
            return false;
        od::array arr;
        if (v.get_array().get(arr))
            return fail(at, "expected a value, not " + byte_at(at));
        ++depth_;
        std::size_t count = 0;
        for (auto element : arr) {
            od::value item;
            const bool bad = std::move(element).get(item) != simdjson::SUCCESS;
            const std::size_t where = here(doc);
            if (bad && where >= text_.size())
                return fail(where, "the text ends inside an array");
            const std::size_t b = before(where);
            if (bad && b != std::string_view::npos && text_[b] != '[' && text_[b] != ',')
                return fail(where, "expected ',' or ']', not " + byte_at(where));
            json_text::Path::Index segment(path_, count);
            if (bad)
                return fail(where, "expected a value, not " + byte_at(where));
            if (!value(doc, item, "an array"))
                return false;
            ++count;
        }
        --depth_;
        return true;
    }

    std::string_view text_;
    simdjson::padded_string_view copy_;
    std::size_t max_depth_;
    json_text::Path path_;
    std::size_t depth_ = 0;
    std::optional<TextFault> fault_;
    std::optional<SyntaxError> error_;
};

}  // namespace

// The one place the grammar of a JSON number is written (the parser's
// own is inside it).
std::size_t json_number_length(std::string_view s)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (!digits())
            return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return 0;
    }
    return i;
}

bool json_number(std::string_view s) { return !s.empty() && json_number_length(s) == s.size(); }

std::optional<SyntaxError> find_syntax_error(std::string_view text, std::size_t max_depth, std::size_t readable,
                                             od::parser *parser)
{
    od::parser own;
    od::parser &use = parser ? *parser : own;
    Faults faults = find_faults(text);
    // The text itself when the parser can read it as it is.
    if (faults.none() && readable >= text.size() + simdjson::SIMDJSON_PADDING)
        return Walk(text, simdjson::padded_string_view(text.data(), text.size(), readable), max_depth,
                    std::nullopt)
            .run(use);
    const simdjson::padded_string copy(faults.patched(text));
    return Walk(text, copy, max_depth, std::move(faults.first)).run(use);
}

}  // namespace igrp::json_text
