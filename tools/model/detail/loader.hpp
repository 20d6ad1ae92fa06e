// SPDX-License-Identifier: MIT
// loader.hpp - the Loader, which builds the host's model from the parser's
// values as it walks them.  Its work is in three files: loader.cpp (the
// refusals, keys, and the scalars it reads), model_reader.cpp (the model's
// top level and its objects) and value_reader.cpp (an attribute's value:
// the type rules, symbols, tables and rows).  Not part of the library's
// interface.
#ifndef IGRP_TOOLS_LOADER_HPP
#define IGRP_TOOLS_LOADER_HPP

#include "json_path.hpp"
#include "model_json.hpp"
#include "place_rules.hpp"
#include "text_release.hpp"

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::model_json::loading {

namespace od = simdjson::ondemand;
using place_rules::Place;
using place_rules::Rule;

// What a JSON value is, as the messages name it.
enum class Shape { integer, real, text, symbol, table, object, boolean, null };

const char *shape_name(Shape s);

// A token without the whitespace after it.
std::string_view trimmed(std::string_view token);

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
    // text is a PaddedText's, which parser reads; release, when given,
    // gives it back behind the objects loaded and reads it back before a
    // refusal.
    Loader(std::string_view text, velk::Host &host, od::parser &parser, TextRelease *release = nullptr)
        : text_(text), host_(host), parser_(parser), release_(release)
    {
    }
    std::vector<velk::ObjectId> model(od::document &doc, std::string *layout);

private:
    // The path gains a segment for the life of one of these.  The loader
    // goes no deeper than max_depth containers (enter), so the path has
    // room for all.
    struct Key : json_text::Path::Key {
        Key(Loader &l, std::string_view key) : json_text::Path::Key(l.path_, key) {}
    };
    struct Index : json_text::Path::Index {
        Index(Loader &l, std::size_t i) : json_text::Path::Index(l.path_, i) {}
    };

    std::string path_text() const { return path_.text(); }

    // loader.cpp: the refusals.  A syntax error anywhere in the file comes
    // before what the format says of a value.
    void refuse_if_malformed();
    [[noreturn]] void fail(const std::string &message);
    [[noreturn]] void syntax(simdjson::error_code e);

    void check(simdjson::error_code e)
    {
        if (e)
            syntax(e);
    }

    // A string's content as a view of the file's text when it holds no
    // escape (raw: after its opening quote); a key; a container entered,
    // within max_depth.
    std::optional<std::string_view> escape_free_string(const char *raw) const;
    std::string_view unescaped_key(od::field &field);
    void enter();

    od::json_type type_of(od::value &v)
    {
        od::json_type t;
        check(v.type().get(t));
        return t;
    }

    static std::string_view token(od::value &v) { return trimmed(v.raw_json_token()); }

    struct Classified {
        Shape shape;
        bool read;           // an integer already read, into whole
        std::int64_t whole;
        ObjectKeys keys;     // objects
    };

    // loader.cpp: the keys of an object value (read, then rewound), what
    // a value is, and the scalars.  An integer of 64 bits is read as it is
    // classified; a number's text is looked at again only for a message,
    // or for a real that the parser cannot read.
    ObjectKeys object_keys(od::object &obj);
    Classified classify(od::value &v, od::object &obj);
    int integer(od::value &v, const Classified &c);  // within 32 bits
    double real(od::value &v);                       // any number, by its value
    velk::Text text(od::value &v);

    // model_reader.cpp: the top-level "layout", the objects and their
    // members.
    void recorded_layout(od::value &v, std::string *layout);
    void objects(od::value &v, std::vector<velk::ObjectId> &ids);
    velk::ObjectId object(od::value &v);
    void attributes(od::value &v, velk::Row &row);

    // value_reader.cpp: attribute name, read at place in, added to row;
    // its value by the type rules; symbols, tables and rows.
    void add(velk::Row &row, std::string_view name, od::value &v, Place in);
    velk::Value value(od::value &v, std::string_view name, Place in);
    velk::Text symbol(od::object &obj, const ObjectKeys &keys);
    velk::Table table_object(od::object &obj, const ObjectKeys &keys, const Rule *rule);
    velk::Table rows(od::array &arr, int kind, const Rule *rule);

    std::string_view text_;
    velk::Host &host_;
    od::parser &parser_;
    TextRelease *const release_;
    // A container at depth max_depth is refused; its key or index, and
    // that of the member being looked at in it, may still be on the path.
    json_text::Path path_{max_depth + 2};
    velk::NameIndex names_{host_};  // the objects' names so far
    std::size_t attributes_hint_ = 0;  // the attributes of the object before
    std::size_t rows_hint_ = 0;        // the rows of the table read before
    static constexpr std::size_t max_rows_hint = 256;
};

}  // namespace igrp::model_json::loading

#endif  // IGRP_TOOLS_LOADER_HPP
