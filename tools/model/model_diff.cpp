// SPDX-License-Identifier: MIT
// model_diff.cpp - comparing two versions of an object's attributes.
#include "model_diff.hpp"

#include "model_json.hpp"

#include <algorithm>
#include <utility>

namespace igrp::model_diff {

namespace {

// What a change does to an attribute path.
struct Change {
    enum class Kind { added, changed, removed };
};

std::string rows_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

std::string render_row(const std::optional<velk::Row> &row)
{
    if (!row)
        return "missing row";
    const std::size_t n = row->size();
    return "row of " + std::to_string(n) + (n == 1 ? " attribute" : " attributes");
}

// A symbol shows bare, unless it is empty or holds control characters
// that would break the line; then it shows as it is written in a file.
std::string symbol_text(std::string_view s)
{
    bool bare = !s.empty();
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            bare = false;
    if (bare)
        return std::string(s);
    return "{\"symbol\": " + model_json::quote(s) + "}";
}

const char *label(Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::added: return "  added    ";
    case Change::Kind::changed: return "  changed  ";
    case Change::Kind::removed: break;
    }
    return "  removed  ";
}

std::string_view opening(const Presentation &how, Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::added: return how.added;
    case Change::Kind::changed: return how.changed;
    case Change::Kind::removed: break;
    }
    return how.removed;
}

// A change's line, and a newline, appended, between what how puts around
// a line of its kind.
void append_line(std::string &out, Change::Kind kind, std::string_view path, std::string_view before,
                 std::string_view after, const Presentation &how)
{
    out += opening(how, kind);
    out += label(kind);
    out += path;
    out += ": ";
    if (kind == Change::Kind::changed) {
        out += before;
        out += " -> ";
        out += after;
    } else {
        out += kind == Change::Kind::added ? after : before;
    }
    out += how.end;
    out += '\n';
}

// Walks both versions keeping the path as segments (names viewed in the
// rows, row indices); a path is spelled out, its names made safe to print,
// only for a change.
class Differ {
public:
    Differ(std::string &lines, const Presentation &how) : lines(lines), how(how) {}
    std::string &lines;  // each change is appended to it as a line
    const Presentation &how;
    std::size_t count = 0;

    void rows(const velk::Row &before, const velk::Row &after)
    {
        const std::vector<velk::Row::Item> &old_items = before.items();
        std::size_t k = 0, found = 0;
        for (const auto &[name, value] : after.items()) {
            Scope named(*this, name);
            // The same attribute at the same place, the usual case, is
            // found without a lookup.
            const velk::Value *old = k < old_items.size() && old_items[k].first == name
                                         ? &old_items[k].second
                                         : before.find(name);
            ++k;
            if (!old) {
                record(Change::Kind::added, "", render(value, how));
                continue;
            }
            ++found;
            values(*old, value);
        }
        // Names are unique in a row: when each of before's was found, none
        // was removed.
        if (found == old_items.size())
            return;
        for (const auto &[name, value] : old_items)
            if (!after.find(name)) {
                Scope named(*this, name);
                record(Change::Kind::removed, render(value, how), "");
            }
    }

private:
    struct Segment {
        std::string_view name;  // empty with index for a row
        std::size_t index;
        bool is_index;
    };
    struct Scope {
        Scope(Differ &d, std::string_view name) : d(d) { d.path_.push_back({name, 0, false}); }
        Scope(Differ &d, std::size_t index) : d(d) { d.path_.push_back({{}, index, true}); }
        ~Scope() { d.pop(); }
        Differ &d;
    };

    // The spelt-out path of the first spelt_.size() segments is kept, for
    // the next change under the same rows (a conversion's changes come in
    // runs under one table): ends_[k] is where segment k's text ends.
    void pop()
    {
        path_.pop_back();
        if (ends_.size() > path_.size()) {
            ends_.resize(path_.size());
            spelt_.resize(ends_.empty() ? 0 : ends_.back());
        }
    }

    const std::string &path_text()
    {
        for (std::size_t k = ends_.size(); k < path_.size(); ++k) {
            const Segment &s = path_[k];
            if (s.is_index) {
                spelt_ += " [";
                spelt_ += std::to_string(s.index);
                spelt_ += ']';
            } else {
                if (!spelt_.empty())
                    spelt_ += '.';
                spelt_ += how.attribute_name ? how.attribute_name(s.name) : std::string(s.name);
            }
            ends_.push_back(spelt_.size());
        }
        return spelt_;
    }

    void record(Change::Kind kind, const std::string &before, const std::string &after)
    {
        ++count;
        append_line(lines, kind, path_text(), before, after, how);
        if (how.paths)
            how.paths->push_back(path_text());
    }

    void values(const velk::Value &before, const velk::Value &after)
    {
        if (before.is_table() && after.is_table() &&
            before.as_table().kind == after.as_table().kind) {
            tables(before.as_table(), after.as_table());
            return;
        }
        if (before == after)
            return;
        std::string b = render(before, how), a = render(after, how);
        if (a == b) {
            // Same text, other type: say which.
            b += " (" + std::string(velk::type_name(before.type())) + ")";
            a += " (" + std::string(velk::type_name(after.type())) + ")";
        }
        record(Change::Kind::changed, std::move(b), std::move(a));
    }

    void tables(const velk::Table &before, const velk::Table &after)
    {
        const std::size_t n = std::max(before.rows.size(), after.rows.size());
        for (std::size_t i = 0; i < n; ++i) {
            Scope row(*this, i);
            if (i >= before.rows.size())
                record(Change::Kind::added, "", render_row(after.rows[i]));
            else if (i >= after.rows.size())
                record(Change::Kind::removed, render_row(before.rows[i]), "");
            else if (before.rows[i] && after.rows[i])
                rows(*before.rows[i], *after.rows[i]);
            else if (before.rows[i].has_value() != after.rows[i].has_value())
                record(Change::Kind::changed, render_row(before.rows[i]), render_row(after.rows[i]));
        }
    }

    std::vector<Segment> path_;
    std::string spelt_;
    std::vector<std::size_t> ends_;
};

}  // namespace

std::size_t append_lines(std::string &out, const velk::Row &before, const velk::Row &after,
                         const Presentation &how)
{
    Differ d(out, how);
    d.rows(before, after);
    return d.count;
}

std::string render(const velk::Value &value) { return render(value, Presentation{}); }

std::string render(const velk::Value &value, const Presentation &how)
{
    if (value.type() == velk::Type::text && how.text_value)
        return how.text_value(value.as_string());
    if (value.type() == velk::Type::symbol && how.symbol_value)
        return how.symbol_value(value.as_string());
    switch (value.type()) {
    case velk::Type::integer: return std::to_string(value.as_integer());
    case velk::Type::real: return model_json::real_text(value.as_real());
    case velk::Type::text: return model_json::quote(value.as_string());
    case velk::Type::symbol: return symbol_text(value.as_string());
    case velk::Type::table: break;
    }
    const velk::Table &t = value.as_table();
    std::string s = "table";
    if (t.kind != velk::Table::default_kind)
        s += " (kind " + std::to_string(t.kind) + ")";
    return s + " of " + rows_text(t.rows.size());
}

}  // namespace igrp::model_diff
