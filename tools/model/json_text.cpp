// SPDX-License-Identifier: MIT
// json_text.cpp - UTF-8, string literals and the syntax error locator.
#include "json_text.hpp"

#include "utf8.hpp"

#include <algorithm>
#include <cctype>
#include <vector>

namespace igrp::json_text {

namespace {

const char hex[] = "0123456789abcdef";

}  // namespace

void append_quoted(std::string &out, std::string_view s)
{
    out += '"';
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (verbatim_in_string(c)) {
            std::size_t j = i + 1;
            while (j < s.size() && verbatim_in_string(static_cast<unsigned char>(s[j])))
                ++j;
            out.append(s.data() + i, j - i);
            i = j;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else if (const std::size_t n = igrp::text::utf8_length(s, i)) {
                out.append(s.data() + i, n);
                i += n;
                continue;
            } else {
                out += "\xef\xbf\xbd";  // U+FFFD
            }
        }
        ++i;
    }
    out += '"';
}

std::string shown(std::string_view bytes)
{
    std::string out;
    for (const char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += ch;
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string position(std::string_view text, std::size_t offset)
{
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t last_newline = before.rfind('\n');
    const std::size_t column = offset - (last_newline == std::string_view::npos ? 0 : last_newline + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

bool identifier(std::string_view key)
{
    if (key.empty())
        return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}

std::string path_key(std::string_view key)
{
    if (identifier(key))
        return "." + std::string(key);
    std::string out = "[";
    append_quoted(out, key);
    return out + "]";
}

std::string path_index(std::size_t index) { return "[" + std::to_string(index) + "]"; }

// --- the syntax error locator ------------------------------------------------

namespace {

// A scalar, one-pass JSON checker that keeps the path of where it is.
class Locator {
public:
    Locator(std::string_view text, std::size_t max_depth) : s_(text), max_depth_(max_depth) {}

    std::optional<SyntaxError> run()
    {
        skip_space();
        if (i_ == s_.size())
            return error(i_, false, "no JSON value (the text is empty or only whitespace)");
        if (!value())
            return error_;
        skip_space();
        if (i_ != s_.size())
            return error(i_, false, "text after the end of the JSON value: '" +
                                        shown(s_.substr(i_, 16)) + "'");
        return std::nullopt;
    }

private:
    struct Frame {
        bool array;
        std::size_t index = 0;
        std::string key;
        bool has_key = false;
    };

    std::string path(bool of_value) const
    {
        std::string p = "$";
        for (std::size_t k = 0; k < stack_.size(); ++k) {
            const Frame &f = stack_[k];
            const bool last = k + 1 == stack_.size();
            if (last && !of_value)
                break;
            if (f.array)
                p += path_index(f.index);
            else if (f.has_key)
                p += path_key(f.key);
            else
                break;
        }
        return p;
    }

    std::optional<SyntaxError> error(std::size_t at, bool of_value, std::string what)
    {
        error_ = SyntaxError{at, path(of_value), "malformed JSON at " + position(s_, at) + ": " + std::move(what)};
        return error_;
    }
    bool fail(std::size_t at, bool of_value, std::string what)
    {
        error(at, of_value, std::move(what));
        return false;
    }

    void skip_space()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    static int hex_digit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // \uXXXX at s_[at]; the code unit, or -1.
    long unit(std::size_t at) const
    {
        if (at + 6 > s_.size() || s_[at] != '\\' || s_[at + 1] != 'u')
            return -1;
        long v = 0;
        for (std::size_t k = at + 2; k < at + 6; ++k) {
            const int d = hex_digit(s_[k]);
            if (d < 0)
                return -1;
            v = v * 16 + d;
        }
        return v;
    }

    // A string literal at s_[i_] == '"'; key says whether it names a member.
    bool string(bool key, std::string *out)
    {
        const std::size_t start = i_++;
        const bool of_value = !key;
        while (i_ < s_.size()) {
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') {
                if (out)
                    out->assign(s_.substr(start + 1, i_ - start - 1));
                ++i_;
                return true;
            }
            if (c < 0x20)
                return fail(i_, of_value, "a control character (" + shown(s_.substr(i_, 1)) +
                                              ") in a text must be escaped");
            if (c == '\\') {
                if (i_ + 1 >= s_.size())
                    break;
                const char e = s_[i_ + 1];
                if (e == 'u') {
                    const long u = unit(i_);
                    if (u < 0)
                        return fail(i_, of_value, "\\u must be followed by four hex digits");
                    if (u >= 0xdc00 && u <= 0xdfff)
                        return fail(i_, of_value, "a lone low surrogate \\u" + std::string(s_.substr(i_ + 2, 4)));
                    if (u >= 0xd800 && u <= 0xdbff) {
                        const long low = unit(i_ + 6);
                        if (low < 0xdc00 || low > 0xdfff)
                            return fail(i_, of_value, "a high surrogate \\u" + std::string(s_.substr(i_ + 2, 4)) +
                                                          " must be followed by a low one");
                        i_ += 12;
                    } else {
                        i_ += 6;
                    }
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
                    return fail(i_, of_value, "unknown escape '" + shown(s_.substr(i_, 2)) + "'");
                i_ += 2;
                continue;
            }
            if (c >= 0x80) {
                const std::size_t n = igrp::text::utf8_length(s_, i_);
                if (n == 0) {
                    std::size_t end = i_ + 1;
                    while (end < s_.size() && end < i_ + 4 &&
                           (static_cast<unsigned char>(s_[end]) & 0xc0) == 0x80)
                        ++end;
                    return fail(i_, of_value, "invalid UTF-8 in a text: " + shown(s_.substr(i_, end - i_)));
                }
                i_ += n;
                continue;
            }
            ++i_;
        }
        return fail(s_.size(), of_value, "the text ends inside a string");
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    bool number()
    {
        const std::size_t start = i_;
        const auto digits = [&] {
            const std::size_t from = i_;
            while (i_ < s_.size() && digit(s_[i_]))
                ++i_;
            return i_ > from;
        };
        if (s_[i_] == '-')
            ++i_;
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (!digits())
            return bad_number(start);
        if (i_ < s_.size() && s_[i_] == '.') {
            ++i_;
            if (!digits())
                return bad_number(start);
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            if (!digits())
                return bad_number(start);
        }
        if (i_ < s_.size() && (digit(s_[i_]) || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E'))
            return bad_number(start);
        return true;
    }
    bool bad_number(std::size_t start)
    {
        std::size_t end = start;
        while (end < s_.size() && end < start + 32 &&
               std::string_view(",]} \t\r\n").find(s_[end]) == std::string_view::npos)
            ++end;
        return fail(start, true, "not a number: '" + shown(s_.substr(start, end - start)) + "'");
    }

    bool literal()
    {
        for (const std::string_view word : {"true", "false", "null"})
            if (s_.substr(i_, word.size()) == word) {
                const std::size_t end = i_ + word.size();
                if (end < s_.size() && std::isalnum(static_cast<unsigned char>(s_[end])))
                    break;
                i_ = end;
                return true;
            }
        return unexpected(true, "a value");
    }

    bool unexpected(bool of_value, const char *wanted)
    {
        if (i_ >= s_.size() && !stack_.empty())
            return fail(i_, false, stack_.back().array ? "the text ends inside an array"
                                                       : "the text ends inside an object");
        if (i_ >= s_.size())
            return fail(i_, false, std::string("the text ends where ") + wanted + " should be");
        return fail(i_, of_value, std::string("expected ") + wanted + ", not '" + shown(s_.substr(i_, 1)) + "'");
    }

    // What a step of the walk leaves: a syntax error, the whole text's
    // value read, or the next value to read.
    enum class Step { failed, done, next };

    // One value at i_ (after whitespace), containers walked without
    // recursion.
    bool value()
    {
        for (;;) {
            skip_space();
            if (i_ >= s_.size())
                return unexpected(true, "a value");
            const char c = s_[i_];
            if (c == '{' || c == '[') {
                const Step opened = open(c);
                if (opened == Step::failed)
                    return false;
                if (opened == Step::next)
                    continue;
            } else if (!scalar(c)) {
                return false;
            }
            const Step after = after_value();
            if (after != Step::next)
                return after == Step::done;
        }
    }

    // Opens the container at i_: next when a first element (and, in an
    // object, its key) is to be read, done when the container is empty.
    Step open(char c)
    {
        if (stack_.size() >= max_depth_) {
            error_ = SyntaxError{i_, path(true), "nested deeper than " + std::to_string(max_depth_) +
                                                     " levels at " + position(s_, i_)};
            return Step::failed;
        }
        ++i_;
        stack_.push_back(Frame{c == '[', 0, {}, false});
        skip_space();
        const char close = c == '[' ? ']' : '}';
        if (i_ < s_.size() && s_[i_] == close) {
            ++i_;
            stack_.pop_back();
            return Step::done;
        }
        if (c == '{' && !member_key())
            return Step::failed;
        return Step::next;
    }

    // A string, number or literal at i_, whose first character is c.
    bool scalar(char c)
    {
        if (c == '"')
            return string(false, nullptr);
        if (c == '-' || digit(c))
            return number();
        if (c == 't' || c == 'f' || c == 'n')
            return literal();
        return unexpected(true, "a value");
    }

    // After a value: closes the containers it ends, then done when none is
    // left, next after a ',' (and, in an object, the next key).
    Step after_value()
    {
        for (;;) {
            if (stack_.empty())
                return Step::done;
            Frame &f = stack_.back();
            skip_space();
            if (i_ >= s_.size()) {
                fail(i_, false, f.array ? "the text ends inside an array" : "the text ends inside an object");
                return Step::failed;
            }
            const char n = s_[i_];
            if (n == ',') {
                ++i_;
                if (f.array)
                    ++f.index;
                else if (!member_key())
                    return Step::failed;
                return Step::next;
            }
            if (n == (f.array ? ']' : '}')) {
                ++i_;
                stack_.pop_back();
                continue;
            }
            unexpected(false, f.array ? "',' or ']'" : "',' or '}'");
            return Step::failed;
        }
    }

    // A member's key and colon, in the object on top of the stack.
    bool member_key()
    {
        Frame &f = stack_.back();
        skip_space();
        f.has_key = false;
        if (i_ >= s_.size() || s_[i_] != '"')
            return unexpected(false, "a key in quotes");
        std::string key;
        if (!string(true, &key))
            return false;
        f.key = std::move(key);
        f.has_key = true;
        skip_space();
        if (i_ >= s_.size() || s_[i_] != ':') {
            f.has_key = false;
            return unexpected(false, "':'");
        }
        ++i_;
        return true;
    }

    std::string_view s_;
    std::size_t max_depth_;
    std::size_t i_ = 0;
    std::vector<Frame> stack_;
    std::optional<SyntaxError> error_;
};

}  // namespace

std::optional<SyntaxError> find_syntax_error(std::string_view text, std::size_t max_depth)
{
    return Locator(text, max_depth).run();
}

}  // namespace igrp::json_text
