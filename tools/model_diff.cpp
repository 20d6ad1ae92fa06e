// model_diff.cpp - comparing two versions of an object's attributes.
#include "model_diff.hpp"

#include <nlohmann/json.hpp>

#include <utility>

namespace igrp::model_diff {

namespace {

// Only exactly 1 is singular, so an empty table reads "0 rows".
std::string rows_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

// Sums a row up by its size. It is used where a row exists on one side only, so that its
// attributes are not listed one by one.
std::string render_row(const std::optional<velk::Row> &row)
{
    if (!row)
        return "missing row";
    const std::size_t n = row->size();
    return "row of " + std::to_string(n) + (n == 1 ? " attribute" : " attributes");
}

// A symbol shows bare, unless it is empty or holds control characters
// that would break the line; then it shows as it is written in a file.
std::string symbol_text(const std::string &s)
{
    bool plain = !s.empty();
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
    // below 0x20, and force every non-ASCII symbol into the long form.
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            plain = false;
    if (plain)
        return s;
    return "{\"symbol\": " + nlohmann::json(s).dump() + "}";
}

const char *type_word(velk::Type t) { return velk::type_name(t); }

// rows, values and tables call each other down through nested tables, and each adds to the path,
// as in "Parameters [0].Timers". Changes are stored in the order the walk finds them.
class Differ {
public:
    std::vector<Change> changes;

    // The first pass follows the order of after and finds additions and changes; the second finds
    // removals, which therefore come last at each level.
    void rows(const velk::Row &before, const velk::Row &after, const std::string &prefix)
    {
        for (const auto &[name, value] : after.items()) {
            const std::string path = prefix + name;
            const velk::Value *old = before.find(name);
            if (!old)
                changes.push_back({Change::Kind::added, path, "", render(value)});
            else
                values(*old, value, path);
        }
        for (const auto &[name, value] : before.items())
            if (!after.find(name))
                changes.push_back({Change::Kind::removed, prefix + name, render(value), ""});
    }

private:
    void values(const velk::Value &before, const velk::Value &after, const std::string &path)
    {
        // Only tables of the same kind are compared row by row. With different kinds the whole
        // table is one change, and the kinds show in its text.
        if (before.is_table() && after.is_table() &&
            before.as_table().kind == after.as_table().kind) {
            tables(before.as_table(), after.as_table(), path);
            return;
        }
        if (before == after)
            return;
        // Integer 5 and a symbol spelled 5 both render as 5, which would read "5 -> 5" without the
        // types.
        std::string b = render(before), a = render(after);
        if (a == b) {
            // Same text, other type: say which.
            b += " (" + std::string(type_word(before.type())) + ")";
            a += " (" + std::string(type_word(after.type())) + ")";
        }
        changes.push_back({Change::Kind::changed, path, std::move(b), std::move(a)});
    }

    // Rows are paired by position, not content. With 2 rows before and 3 after, [0] and [1] are
    // compared and [2] is added; a row inserted at the front shifts every later pair.
    void tables(const velk::Table &before, const velk::Table &after, const std::string &path)
    {
        const std::size_t n = std::max(before.rows.size(), after.rows.size());
        for (std::size_t i = 0; i < n; ++i) {
            const std::string row_path = path + " [" + std::to_string(i) + "]";
            // The two size tests come first because the later branches index both tables.
            if (i >= before.rows.size()) {
                changes.push_back({Change::Kind::added, row_path, "", render_row(after.rows[i])});
            } else if (i >= after.rows.size()) {
                changes.push_back({Change::Kind::removed, row_path, render_row(before.rows[i]), ""});
            } else if (before.rows[i] && after.rows[i]) {
                rows(*before.rows[i], *after.rows[i], row_path + ".");
            } else if (before.rows[i].has_value() != after.rows[i].has_value()) {
                // Two missing rows are equal and report nothing.
                changes.push_back({Change::Kind::changed, row_path, render_row(before.rows[i]),
                                   render_row(after.rows[i])});
            }
        }
    }
};

}  // namespace

std::vector<Change> diff(const velk::Row &before, const velk::Row &after)
{
    Differ d;
    d.rows(before, after, "");
    // changes is a member, so a plain return would copy it.
    return std::move(d.changes);
}

std::string render(const velk::Value &value)
{
    switch (value.type()) {
    case velk::Type::integer: return std::to_string(value.as_integer());
    // dump keeps a fraction, so real 5.0 stays distinct from integer 5.
    case velk::Type::real: return nlohmann::json(value.as_real()).dump();
    case velk::Type::text: return nlohmann::json(value.as_string()).dump();
    case velk::Type::symbol: return symbol_text(value.as_string());
    case velk::Type::table: break;
    }
    const velk::Table &t = value.as_table();
    std::string s = "table";
    if (t.kind != velk::Table::default_kind)
        s += " (kind " + std::to_string(t.kind) + ")";
    return s + " of " + rows_text(t.rows.size());
}

std::string format(const Change &change)
{
    switch (change.kind) {
    // The labels are padded to one width so that the paths line up.
    case Change::Kind::added: return "  added    " + change.path + ": " + change.after;
    case Change::Kind::changed:
        return "  changed  " + change.path + ": " + change.before + " -> " + change.after;
    case Change::Kind::removed: return "  removed  " + change.path + ": " + change.before;
    }
    return {};
}

}  // namespace igrp::model_diff
