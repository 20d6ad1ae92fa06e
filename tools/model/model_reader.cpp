// SPDX-License-Identifier: MIT
// model_reader.cpp - a model file's text loaded into the in-memory host:
// the parse, the model's top level and its objects.
#include "model_json.hpp"

#include "json_text.hpp"

#include "huge_pages.hpp"
#include "layouts.hpp"
#include "loader.hpp"
#include "model_text.hpp"
#include "syntax_error.hpp"
#include "text_release.hpp"

#include <new>
#include <utility>

namespace igrp::model_json {

namespace loading {

// Turns JSON text into objects of the host in one forward pass, refusing the first thing that does
// not fit the format. load_model checks the start of the text, indexes it with simdjson and passes
// the document to Loader::model, which goes down through objects and object to attributes. Values
// are read as the parser reaches them, so keys may come in any order and flags record which were
// seen. The ids come back in file order, while names, models and attributes go straight into the
// host's rows.
std::vector<velk::ObjectId> Loader::model(od::document &doc, std::string *layout)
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
            od::number_type number;
            check(doc.get_number_type().get(number));
            shape = number == od::number_type::floating_point_number ? Shape::real : Shape::integer;
        }
        }
        fail("a model must be an object with \"objects\", not " + std::string(shape_name(shape)));
    }
    od::object top;
    check(doc.get_object().get(top));
    // The parser yields fields as they stand in the text, repeats included, so duplicates have to
    // be caught here.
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
    // A flag is tested rather than ids, because "objects": [] is a valid model that yields no ids.
    if (!seen)
        fail("missing \"objects\"");
    const char *rest = nullptr;
    // The on-demand parser does not itself object to text after the top-level value. A location
    // can still be had only when something is left, as the 1 in {"objects": []} 1.
    if (!doc.current_location().get(rest))
        syntax(simdjson::TRAILING_CONTENT);
    return ids;
}

// The top-level "layout": a text naming a known layout.
void Loader::recorded_layout(od::value &v, std::string *layout)
{
    od::object ignored;
    if (type_of(v) != od::json_type::string)
        fail(std::string("\"layout\" must be a text, not ") + shape_name(classify(v, ignored).shape));
    const velk::Text name = text(v);
    if (!layouts::find(name))
        fail("unknown layout \"" + json_text::shown_prefix(name) + "\"; the layouts are " + layouts::names());
    if (layout)
        *layout = name;
}

void Loader::objects(od::value &v, std::vector<velk::ObjectId> &ids)
{
    od::array arr;
    if (type_of(v) != od::json_type::array) {
        od::object obj;
        fail("\"objects\" must be an array, not " + std::string(shape_name(classify(v, obj).shape)));
    }
    enter();
    check(v.get_array().get(arr));
    std::size_t i = 0;
    // The walk goes back no further than the start of the object it is
    // in (an object's keys are read, then the object rewound); the text
    // before the object before it is given back, when it may be.
    const char *previous = nullptr;
    for (auto element : arr) {
        od::value item;
        check(std::move(element).get(item));
        Index at(*this, i++);
        if (release_) {
            const char *start = token(item).data();
            if (previous)
                release_->release_before(previous);
            previous = start;
        }
        ids.push_back(object(item));
    }
}

velk::ObjectId Loader::object(od::value &v)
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
            velk::Text s = text(value);
            // The host's texts end at a NUL: a name or model holding
            // one would be shown, and found, cut short.
            if (s.find('\0') != std::string::npos)
                fail("\"" + std::string(key) + "\" cannot hold a NUL character (\\u0000)");
            velk::Value &text_value = *row.find(key);
            text_value = velk::Value::text(std::move(s));
            if (is_name && !names_.insert(id))
                fail("another object is named \"" + json_text::shown_prefix(text_value.as_string()) + "\"");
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

void Loader::attributes(od::value &v, velk::Row &row)
{
    od::object obj;
    if (type_of(v) != od::json_type::object)
        fail("\"attributes\" must be an object, not " + std::string(shape_name(classify(v, obj).shape)));
    enter();
    check(v.get_object().get(obj));
    // Objects of a model tend to have as many attributes as the one
    // before: room for that many at once, what is left given back.
    row.reserve(row.size() + attributes_hint_);
    // Entries already in the row are not counted in the hint: 2 before and 7 after make it 5.
    const std::size_t own = row.size();
    for (auto member : obj) {
        od::field field;
        check(std::move(member).get(field));
        const std::string_view key = unescaped_key(field);
        Key at(*this, key);
        // Attributes share the row with the object's own two texts, so these keys would clash with
        // them.
        if (key == "name" || key == "model")
            fail("\"" + std::string(key) + "\" is the object's own \"" + std::string(key) +
                 "\"; it cannot also be an attribute");
        add(row, key, field.value(), Place::object);
    }
    attributes_hint_ = row.size() - own;
    row.shrink_to_fit();
}

}  // namespace loading

namespace {

// The load of text, given back behind the objects loaded by release when
// it is not null.
std::vector<velk::ObjectId> load(const PaddedText &text, velk::Host &host, std::string *layout,
                                 TextRelease *release)
{
    std::string_view view = text.view();
    if (view.substr(0, 3) == utf8_bom)
        view.remove_prefix(3);
    bool seen_value = false;
    check_text_start(view, 0, view.size(), seen_value, view.size());
    // The model takes about as many bytes as its text, and the text goes
    // back behind the loader as the model grows.
    const HeapForModel heap(view.size());
    // One parser per call: nothing is shared between threads.
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    loading::Loader loader(view, host, parser, release);
    const simdjson::error_code e =
        parser.iterate(simdjson::padded_string_view(view.data(), view.size(), view.size() + PaddedText::padding))
            .get(doc);
    if (e == simdjson::MEMALLOC)
        throw std::bad_alloc();  // out of memory, not bad input
    if (e) {
        if (auto found = json_text::find_syntax_error(view, max_depth, view.size() + PaddedText::padding, &parser))
            throw BadInput(std::move(found->path), found->what);
        throw BadInput("$", std::string("malformed JSON: ") + simdjson::error_message(e));
    }
    return loader.model(doc, layout);
}

}  // namespace

std::vector<velk::ObjectId> load_model(const PaddedText &text, velk::Host &host, std::string *layout)
{
    return load(text, host, layout, nullptr);
}

std::vector<velk::ObjectId> load_model_releasing(PaddedText &text, velk::Host &host, std::string *layout,
                                                 const TextSource &source, std::size_t step)
{
    if (!source.usable())
        return load(text, host, layout, nullptr);
    TextRelease release(text, source, step);
    return load(text, host, layout, &release);
}

std::vector<velk::ObjectId> load_model(PaddedText &text, velk::Host &host, std::string *layout,
                                       const TextSource &source)
{
    return load_model_releasing(text, host, layout, source, default_release_step);
}

// The parser reads past the end of its input, which a plain view does not allow for, so the text
// is copied. The temporary copy lives until the load returns.
std::vector<velk::ObjectId> load_model(std::string_view text, velk::Host &host, std::string *layout)
{
    return load_model(PaddedText(text), host, layout);
}

void define_attributes(velk::Host &host) { host.define_attribute("Process Tag", velk::Type::symbol); }

}  // namespace igrp::model_json
