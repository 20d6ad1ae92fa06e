// SPDX-License-Identifier: MIT
// model_reader.cpp - a model file's text loaded into the in-memory host:
// the parse, the layout's checks and the messages of a refusal.
#include "model_json.hpp"

#include "layouts.hpp"
#include "model_text.hpp"
#include "place_rules.hpp"

#include <simdjson.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

namespace igrp::model_json {

namespace od = simdjson::ondemand;
using place_rules::Place;
using place_rules::Rule;

// --- loading ---------------------------------------------------------------

namespace {

// What a JSON value is, as the messages name it.
enum class Shape { integer, real, text, symbol, table, object, boolean, null };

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

enum class NumberForm { bad, integer, real };

// A JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
NumberForm number_form(std::string_view s)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i > from;
    };
    bool real = false;
    if (i < s.size() && s[i] == '-')
        ++i;
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (!digits())
        return NumberForm::bad;
    if (i < s.size() && s[i] == '.') {
        ++i;
        real = true;
        if (!digits())
            return NumberForm::bad;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        real = true;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digits())
            return NumberForm::bad;
    }
    if (i != s.size())
        return NumberForm::bad;
    return real ? NumberForm::real : NumberForm::integer;
}

std::string_view trimmed(std::string_view token)
{
    while (!token.empty() && json_space(token.back()))
        token.remove_suffix(1);
    return token;
}

// The keys that decide what an object value is.
struct ObjectKeys {
    bool symbol = false, kind = false, rows = false;
    std::size_t count = 0;
    Shape shape() const
    {
        if (symbol)
            return Shape::symbol;
        return kind || rows ? Shape::table : Shape::object;
    }
};

// Builds the host's model from the parser's values as it walks them,
// keeping the path of the value being read so that every refusal can say
// where it is.
class Loader {
public:
    Loader(std::string_view text, velk::Host &host) : text_(text), host_(host) {}

    std::vector<velk::ObjectId> model(od::document &doc, std::string *layout)
    {
        od::json_type type;
        check(doc.type().get(type));
        if (type != od::json_type::object) {
            // What the top level is, for the message.
            Shape shape = Shape::object;
            switch (type) {
            case od::json_type::array: shape = Shape::table; break;
            case od::json_type::string: shape = Shape::text; break;
            case od::json_type::boolean: shape = Shape::boolean; break;
            case od::json_type::null: shape = Shape::null; break;
            default: {
                std::string_view token;
                check(doc.raw_json_token().get(token));
                shape = number_form(trimmed(token)) == NumberForm::real ? Shape::real : Shape::integer;
            }
            }
            fail("a model must be an object with \"objects\", not " + std::string(shape_name(shape)));
        }
        od::object top;
        check(doc.get_object().get(top));
        bool seen = false, seen_layout = false;
        std::vector<velk::ObjectId> ids;
        for (auto member : top) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            Key at(*this, key);
            if (key == "layout") {
                if (seen_layout)
                    fail("duplicate key");
                seen_layout = true;
                recorded_layout(field.value(), layout);
                continue;
            }
            if (key != "objects")
                fail("unknown key; a model has only \"layout\" and \"objects\"");
            if (seen)
                fail("duplicate key");
            seen = true;
            objects(field.value(), ids);
        }
        if (!seen)
            fail("missing \"objects\"");
        const char *rest = nullptr;
        if (!doc.current_location().get(rest))
            syntax(simdjson::TRAILING_CONTENT);
        return ids;
    }

private:
    // The path is kept as segments and spelled out only for a refusal.
    struct Segment {
        std::string_view key;  // a member, unless is_index
        std::size_t index;
        bool is_index;
    };

    // The path gains a segment for the life of one of these.  The loader
    // goes no deeper than max_depth containers (enter), so a fixed array
    // holds the path.
    struct Key {
        Key(Loader &l, std::string_view key) : l(l) { l.path_[l.depth_++] = {key, 0, false}; }
        ~Key() { --l.depth_; }
        Loader &l;
    };
    struct Index {
        Index(Loader &l, std::size_t i) : l(l) { l.path_[l.depth_++] = {{}, i, true}; }
        ~Index() { --l.depth_; }
        Loader &l;
    };

    std::string path_text() const
    {
        std::string p = "$";
        for (std::size_t i = 0; i < depth_; ++i)
            p += path_[i].is_index ? path_index(path_[i].index) : path_key(path_[i].key);
        return p;
    }

    // A file that is not JSON, or nested too deep, is refused as such
    // before anything the format says about its values, wherever in the
    // file the two are.
    void refuse_if_malformed()
    {
        if (auto e = json_text::find_syntax_error(text_, max_depth))
            throw BadInput(std::move(e->path), e->what);
    }

    [[noreturn]] void fail(const std::string &message)
    {
        refuse_if_malformed();
        throw BadInput(path_text(), message);
    }

    [[noreturn]] void syntax(simdjson::error_code e)
    {
        refuse_if_malformed();
        // The parser and the locator disagree: say what the parser said.
        throw BadInput(path_text(), std::string("malformed JSON: ") + simdjson::error_message(e));
    }

    void check(simdjson::error_code e)
    {
        if (e)
            syntax(e);
    }

    // The content of the string whose text starts at raw (after its
    // opening quote), when it holds no escape: a view into the file's text
    // itself, neither unescaped nor copied by the parser.
    std::optional<std::string_view> escape_free_string(const char *raw) const
    {
        const char *end = text_.data() + text_.size();
        const char *quote = static_cast<const char *>(std::memchr(raw, '"', static_cast<std::size_t>(end - raw)));
        if (!quote || std::memchr(raw, '\\', static_cast<std::size_t>(quote - raw)))
            return std::nullopt;
        return std::string_view(raw, static_cast<std::size_t>(quote - raw));
    }

    std::string_view unescaped_key(od::field &field)
    {
        if (const auto verbatim = escape_free_string(field.key().raw()))
            return *verbatim;
        std::string_view key;
        check(field.unescaped_key().get(key));
        return key;
    }

    void enter()
    {
        if (depth_ >= static_cast<std::size_t>(max_depth))
            fail("nested deeper than " + std::to_string(max_depth) + " levels");
    }

    od::json_type type_of(od::value &v)
    {
        od::json_type t;
        check(v.type().get(t));
        return t;
    }

    static std::string_view token(od::value &v) { return trimmed(v.raw_json_token()); }

    // Looks at the keys of an object value without reading their values,
    // then rewinds it.
    ObjectKeys object_keys(od::object &obj)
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

    struct Classified {
        Shape shape;
        NumberForm number = NumberForm::bad;
        std::string_view token;  // numbers
        ObjectKeys keys;         // objects
    };

    Classified classify(od::value &v, od::object &obj)
    {
        Classified c{Shape::null, NumberForm::bad, {}, {}};
        switch (type_of(v)) {
        case od::json_type::number:
            c.token = token(v);
            c.number = number_form(c.token);
            if (c.number == NumberForm::bad)
                syntax(simdjson::NUMBER_ERROR);
            c.shape = c.number == NumberForm::integer ? Shape::integer : Shape::real;
            return c;
        case od::json_type::string: c.shape = Shape::text; return c;
        case od::json_type::array: c.shape = Shape::table; return c;
        case od::json_type::boolean:
            c.token = token(v);
            if (c.token != "true" && c.token != "false")
                syntax(simdjson::T_ATOM_ERROR);
            c.shape = Shape::boolean;
            return c;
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
    int integer(std::string_view lexeme)
    {
        const bool negative = lexeme[0] == '-';
        std::uint64_t magnitude = 0;
        bool big = false;
        for (std::size_t i = negative ? 1 : 0; i < lexeme.size(); ++i) {
            magnitude = magnitude * 10 + static_cast<unsigned>(lexeme[i] - '0');
            if (magnitude > (std::uint64_t(1) << 32)) {
                big = true;
                break;
            }
        }
        const std::uint64_t most = negative ? std::uint64_t(1) << 31 : std::uint64_t(INT_MAX);
        if (big || magnitude > most)
            fail("integer " + std::string(lexeme) + " is out of range (32-bit)");
        return negative ? static_cast<int>(-static_cast<std::int64_t>(magnitude))
                        : static_cast<int>(magnitude);
    }

    // The top-level "layout": a text naming a known layout.
    void recorded_layout(od::value &v, std::string *layout)
    {
        od::object ignored;
        if (type_of(v) != od::json_type::string)
            fail(std::string("\"layout\" must be a text, not ") + shape_name(classify(v, ignored).shape));
        const std::string name = text(v);
        if (!layouts::find(name))
            fail("unknown layout \"" + json_text::shown(name) + "\"; the layouts are " + layouts::names());
        if (layout)
            *layout = name;
    }

    // Any JSON number read as a real, by its value whatever the length of
    // its text: an exponent of many digits that the parser refuses is read
    // again by strtod, which gives 0 for an underflow.
    double real(od::value &v, std::string_view lexeme)
    {
        double d = 0;
        if (v.get_double().get(d)) {
            const std::string copy(lexeme);
            char *end = nullptr;
            d = std::strtod(copy.c_str(), &end);
            if (end != copy.c_str() + copy.size())
                d = HUGE_VAL;
        }
        if (!std::isfinite(d))
            fail("number " + std::string(lexeme) + " is out of range (beyond a double)");
        return d;
    }

    std::string text(od::value &v)
    {
        std::string_view s;
        const std::string_view t = token(v);
        if (t.size() >= 2 && t.front() == '"') {
            if (const auto verbatim = escape_free_string(t.data() + 1)) {
                od::raw_json_string consumed;
                check(v.get_raw_json_string().get(consumed));
                return std::string(*verbatim);
            }
        }
        check(v.get_string().get(s));
        return std::string(s);
    }

    void objects(od::value &v, std::vector<velk::ObjectId> &ids)
    {
        od::array arr;
        if (type_of(v) != od::json_type::array) {
            od::object obj;
            fail("\"objects\" must be an array, not " + std::string(shape_name(classify(v, obj).shape)));
        }
        enter();
        check(v.get_array().get(arr));
        std::size_t i = 0;
        for (auto element : arr) {
            od::value item;
            check(std::move(element).get(item));
            Index at(*this, i++);
            ids.push_back(object(item));
        }
    }

    velk::ObjectId object(od::value &v)
    {
        od::object obj;
        if (type_of(v) != od::json_type::object)
            fail("an object of the model must be a JSON object, not " +
                 std::string(shape_name(classify(v, obj).shape)));
        enter();
        check(v.get_object().get(obj));
        // Created at once, "name" and "model" filled in when they come:
        // the host keeps them first whatever the order in the file.
        const velk::ObjectId id = host_.add_object({}, {});
        velk::Row &row = host_.attributes(id);
        bool has_name = false, has_model = false, has_attributes = false;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            Key at(*this, key);
            od::value &value = field.value();
            const bool is_name = key == "name";
            if (is_name || key == "model") {
                bool &seen = is_name ? has_name : has_model;
                if (seen)
                    fail("duplicate key");
                seen = true;
                od::object ignored;
                if (type_of(value) != od::json_type::string)
                    fail("\"" + std::string(key) + "\" must be a text, not " +
                         shape_name(classify(value, ignored).shape));
                std::string s = text(value);
                // The host's texts end at a NUL: a name or model holding
                // one would be shown, and found, cut short.
                if (s.find('\0') != std::string::npos)
                    fail("\"" + std::string(key) + "\" cannot hold a NUL character (\\u0000)");
                velk::Value &text_value = *row.find(key);
                text_value = velk::Value::text(std::move(s));
                if (is_name && !names_.insert(id))
                    fail("another object is named \"" + text_value.as_string() + "\"");
            } else if (key == "attributes") {
                if (has_attributes)
                    fail("duplicate key");
                has_attributes = true;
                attributes(value, row);
            } else {
                fail("unknown key; an object has \"name\", \"model\" and \"attributes\"");
            }
        }
        if (!has_name)
            fail("missing \"name\"");
        if (!has_model)
            fail("missing \"model\"");
        if (!has_attributes)
            fail("missing \"attributes\"");
        return id;
    }

    void attributes(od::value &v, velk::Row &row)
    {
        od::object obj;
        if (type_of(v) != od::json_type::object)
            fail("\"attributes\" must be an object, not " + std::string(shape_name(classify(v, obj).shape)));
        enter();
        check(v.get_object().get(obj));
        // Objects of a model tend to have as many attributes as the one
        // before: room for that many at once, what is left given back.
        row.reserve(row.size() + attributes_hint_);
        const std::size_t own = row.size();
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            Key at(*this, key);
            if (key == "name" || key == "model")
                fail("\"" + std::string(key) + "\" is the object's own \"" + std::string(key) +
                     "\"; it cannot also be an attribute");
            add(row, key, field.value(), Place::object);
        }
        attributes_hint_ = row.size() - own;
        row.shrink_to_fit();
    }

    // Adds attribute name, read at place in, to row.
    void add(velk::Row &row, std::string_view name, od::value &v, Place in)
    {
        if (row.find(name))
            fail("duplicate key");
        row.append(std::string(name), value(v, name, in));
    }

    velk::Value value(od::value &v, std::string_view name, Place in)
    {
        od::object obj;
        const Classified c = classify(v, obj);
        if (place_rules::is_start_time(name)) {
            if (c.shape != Shape::integer && c.shape != Shape::real)
                fail(std::string("\"IGRP Start Time\" must be a number (it is read as a real), not ") +
                     shape_name(c.shape));
            return velk::Value::real(real(v, c.token));
        }
        if (place_rules::is_process_tag(name) && c.shape != Shape::integer && c.shape != Shape::symbol)
            fail(std::string("\"Process Tag\" must be an integer or a symbol, not ") + shape_name(c.shape));
        const Rule *rule = place_rules::find(in, name);
        if (rule && rule->table_required && c.shape != Shape::table)
            fail("\"" + std::string(name) + "\" must be a table (it is read as one), not " + shape_name(c.shape));

        switch (c.shape) {
        case Shape::integer: return velk::Value::integer(integer(c.token));
        case Shape::real: return velk::Value::real(real(v, c.token));
        case Shape::text: return velk::Value::text(text(v));
        case Shape::table:
            if (type_of(v) == od::json_type::array) {
                enter();
                od::array arr;
                check(v.get_array().get(arr));
                return velk::Value::table(rows(arr, velk::Table::default_kind, rule));
            }
            return velk::Value::table(table_object(obj, c.keys, rule));
        case Shape::symbol: return velk::Value::symbol(symbol(obj, c.keys));
        case Shape::object:
            fail("an object value must be a symbol {\"symbol\": TEXT} or a table {\"kind\": K, \"rows\": [...]}");
        case Shape::null: fail("null is not a value; it stands only for a missing row of a table");
        case Shape::boolean: fail("a boolean is not a value of the model (use an integer or a symbol)");
        }
        fail("not a value of the model");
    }

    std::string symbol(od::object &obj, const ObjectKeys &keys)
    {
        if (keys.count != 1)
            fail("a symbol is {\"symbol\": TEXT} with nothing else");
        std::string s;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            Key at(*this, unescaped_key(field));
            od::value &v = field.value();
            od::object ignored;
            if (type_of(v) != od::json_type::string)
                fail(std::string("a symbol must be a text, not ") + shape_name(classify(v, ignored).shape));
            s = text(v);
        }
        return s;
    }

    velk::Table table_object(od::object &obj, const ObjectKeys &keys, const Rule *rule)
    {
        velk::Table t;
        if (keys.count != (keys.kind ? 1u : 0u) + (keys.rows ? 1u : 0u)) {
            for (auto member : obj) {
                od::field field;
                check(std::move(member).get(field));
                const std::string_view key = unescaped_key(field);
                Key at(*this, key);
                if (key != "kind" && key != "rows")
                    fail("unknown key; a table is {\"kind\": K, \"rows\": [...]}");
            }
        }
        if (!keys.kind || !keys.rows)
            fail("a table is {\"kind\": K, \"rows\": [...]}, with both");
        // The kind is read first, wherever it is, for the rows' table.
        int kind = 0;
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            if (key != "kind")
                continue;
            Key at(*this, key);
            od::value &v = field.value();
            od::object ignored;
            const Classified c = classify(v, ignored);
            if (c.shape != Shape::integer)
                fail(std::string("\"kind\" must be an integer, not ") + shape_name(c.shape));
            kind = integer(c.token);
            break;
        }
        check(obj.reset().error());
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            if (key != "rows")
                continue;
            Key at(*this, key);
            od::value &v = field.value();
            od::object ignored;
            if (type_of(v) != od::json_type::array)
                fail(std::string("\"rows\" must be an array, not ") + shape_name(classify(v, ignored).shape));
            enter();
            od::array arr;
            check(v.get_array().get(arr));
            t = rows(arr, kind, rule);
            break;
        }
        return t;
    }

    velk::Table rows(od::array &arr, int kind, const Rule *rule)
    {
        velk::Table t(kind);
        std::size_t i = 0;
        // The rows of a table tend to have as many attributes as the one
        // before.
        std::size_t hint = 0;
        for (auto element : arr) {
            od::value item;
            check(std::move(element).get(item));
            Index at(*this, i);
            const Place place = place_rules::row_place(rule, i);
            ++i;
            const od::json_type type = type_of(item);
            if (type == od::json_type::null) {
                if (token(item) != "null")
                    syntax(simdjson::N_ATOM_ERROR);
                t.add_missing();
                continue;
            }
            if (type != od::json_type::object) {
                od::object ignored;
                fail(std::string("a row must be an object of attributes, or null for a missing row, not ") +
                     shape_name(classify(item, ignored).shape));
            }
            enter();
            od::object obj;
            check(item.get_object().get(obj));
            velk::Row row;
            row.reserve(hint);
            for (auto member : obj) {
                od::field field;
                check(std::move(member).get(field));
                const std::string_view key = unescaped_key(field);
                Key key_at(*this, key);
                add(row, key, field.value(), place);
            }
            hint = row.size();
            row.shrink_to_fit();
            t.rows.emplace_back(std::move(row));
        }
        t.rows.shrink_to_fit();
        return t;
    }

    std::string_view text_;
    velk::Host &host_;
    // A container at depth max_depth is refused; its key or index, and
    // that of the member being looked at in it, may still be on the path.
    Segment path_[max_depth + 2];
    std::size_t depth_ = 0;
    velk::NameIndex names_{host_};  // the objects' names so far
    std::size_t attributes_hint_ = 0;  // the attributes of the object before
};

}  // namespace

std::vector<velk::ObjectId> load_model(const PaddedText &text, velk::Host &host, std::string *layout)
{
    std::string_view view = text.view();
    if (view.substr(0, 3) == utf8_bom)
        view.remove_prefix(3);
    bool seen_value = false;
    check_text_start(view, 0, view.size(), seen_value);
    // One parser per call: nothing is shared between threads.
    od::parser parser;
    od::document doc;
    Loader loader(view, host);
    const simdjson::error_code e =
        parser.iterate(simdjson::padded_string_view(view.data(), view.size(), view.size() + PaddedText::padding))
            .get(doc);
    if (e == simdjson::MEMALLOC)
        throw std::bad_alloc();  // out of memory, not bad input
    if (e) {
        if (auto found = json_text::find_syntax_error(view, max_depth))
            throw BadInput(std::move(found->path), found->what);
        throw BadInput("$", std::string("malformed JSON: ") + simdjson::error_message(e));
    }
    return loader.model(doc, layout);
}

std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host, std::string *layout)
{
    return load_model(PaddedText(text), host, layout);
}

void define_attributes(velk::Host &host) { host.define_attribute("Process Tag", velk::Type::symbol); }

}  // namespace igrp::model_json
