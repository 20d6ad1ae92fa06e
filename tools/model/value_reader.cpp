// SPDX-License-Identifier: MIT
// value_reader.cpp - an attribute's value read into the host: the type
// rules of place_rules.hpp, symbols, tables and their rows.
#include "loader.hpp"

#include <algorithm>
#include <utility>

namespace igrp::model_json::loading {

// Adds attribute name, read at place in, to row.
void Loader::add(velk::Row &row, std::string_view name, od::value &v, Place in)
{
    if (row.find(name))
        fail("duplicate key");
    // name stays valid while the value is read: it lies in the file's
    // text or in the parser's string buffer, which only grows.
    row.append(name, value(v, name, in));
}

velk::Value Loader::value(od::value &v, std::string_view name, Place in)
{
    od::object obj;
    const Classified c = classify(v, obj);
    if (place_rules::is_start_time(name)) {
        if (c.shape != Shape::integer && c.shape != Shape::real)
            fail(std::string("\"IGRP Start Time\" must be a number (it is read as a real), not ") +
                 shape_name(c.shape));
        return velk::Value::real(real(v));
    }
    if (place_rules::is_process_tag(name) && c.shape != Shape::integer && c.shape != Shape::symbol)
        fail(std::string("\"Process Tag\" must be an integer or a symbol, not ") + shape_name(c.shape));
    const Rule *rule = place_rules::find(in, name);
    if (rule && rule->table_required && c.shape != Shape::table)
        fail("\"" + std::string(name) + "\" must be a table (it is read as one), not " + shape_name(c.shape));

    switch (c.shape) {
    case Shape::integer: return velk::Value::integer(integer(v, c));
    case Shape::real: return velk::Value::real(real(v));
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

velk::Text Loader::symbol(od::object &obj, const ObjectKeys &keys)
{
    if (keys.count != 1)
        fail("a symbol is {\"symbol\": TEXT} with nothing else");
    velk::Text s;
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

velk::Table Loader::table_object(od::object &obj, const ObjectKeys &keys, const Rule *rule)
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
    // Reads the first member named name with read, at its place in the
    // path.
    const auto read_member = [&](std::string_view name, const auto &read) {
        for (auto member : obj) {
            od::field field;
            check(std::move(member).get(field));
            const std::string_view key = unescaped_key(field);
            if (key != name)
                continue;
            Key at(*this, key);
            read(field.value());
            return;
        }
    };
    // The kind is read first, wherever it is, for the rows' table.
    int kind = 0;
    read_member("kind", [&](od::value &v) {
        od::object ignored;
        const Classified c = classify(v, ignored);
        if (c.shape != Shape::integer)
            fail(std::string("\"kind\" must be an integer, not ") + shape_name(c.shape));
        kind = integer(v, c);
    });
    check(obj.reset().error());
    read_member("rows", [&](od::value &v) {
        od::object ignored;
        if (type_of(v) != od::json_type::array)
            fail(std::string("\"rows\" must be an array, not ") + shape_name(classify(v, ignored).shape));
        enter();
        od::array arr;
        check(v.get_array().get(arr));
        t = rows(arr, kind, rule);
    });
    return t;
}

velk::Table Loader::rows(od::array &arr, int kind, const Rule *rule)
{
    velk::Table t(kind);
    // Tables of a model tend to have as many rows as the one read before:
    // room for that many at once, what is left given back below.
    t.rows.reserve(rows_hint_);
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
    // At most max_rows_hint: a long table's count taken by every table
    // nested in the next one would hold room for it at each depth.
    rows_hint_ = std::min(t.rows.size(), max_rows_hint);
    t.rows.shrink_to_fit();
    return t;
}

}  // namespace igrp::model_json::loading
