// SPDX-License-Identifier: MIT
// model_diff.cpp - comparing two versions of an object's attributes.
#include "model_diff.hpp"

#include "json_text.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <memory_resource>
#include <utility>

namespace igrp::model_diff {

namespace {

// What a change does to an attribute path.
struct Change {
    enum class Kind { added, changed, removed };
};

std::string rows_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " row" : " rows"); }

std::string render_row(const velk::TableRow &row)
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
    return "{\"symbol\": " + json_text::quote(s) + "}";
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

// The places that a journal's writes to one object reached, as a tree:
// nodes[0] stands for the object's attributes, and each other node for an
// attribute, either written (its value before the writes is known) or with
// writes under it, in rows of its table.  A place written is known by the
// first write that reached it or a place above it: a later write under it
// replaces nothing that was there before.  A write over places written
// earlier replaced a value that holds their new values; they are put back
// into a copy of it.  The tree's maps take their nodes from one pool,
// released at once with the tree: a conversion's object may have
// thousands of places written.
class Places {
public:
    using Under = std::pmr::map<std::pair<std::size_t, std::string_view>, std::size_t>;
    struct Node {
        explicit Node(std::pmr::memory_resource *pool) : under(pool) {}
        bool written = false;
        const velk::Value *before = nullptr;  // written: the value before; null: none (created)
        // Not written: the nodes under it, by the row of its table and the
        // name in that row (for nodes[0], row 0 and the object's names).
        Under under;
    };

    Places(const std::vector<velk::JournalEntry> &journal, velk::ObjectId object)
    {
        nodes_.emplace_back(&pool_);
        for (const velk::JournalEntry &e : journal)
            if (e.object == object)
                add(e);
    }

    const Node &node(std::size_t k) const { return nodes_[k]; }

private:
    void add(const velk::JournalEntry &e)
    {
        const std::string_view names = e.names;
        std::size_t at = 0, row = 0, d = shared_with_last(e), start = 0;
        // From the deepest node this entry shares with the last one on:
        // a conversion's writes come in runs under one table.
        chain_.resize(d);
        ends_.resize(d);
        if (d > 0) {
            at = chain_[d - 1];
            row = e.rows[d - 1];
            start = ends_[d - 1] + 1;
        }
        last_ = &e;
        for (; start < names.size(); ++d) {
            const std::size_t end = names.find('\0', start);
            const std::size_t k = below(at, row, names.substr(start, end - start));
            if (nodes_[k].written)
                return;  // known from an earlier write
            if (end + 1 >= names.size() || d >= e.rows.size()) {
                written(k, e.before ? &*e.before : nullptr);
                return;
            }
            chain_.push_back(k);
            ends_.push_back(end);
            at = k;
            row = e.rows[d];
            start = end + 1;
        }
    }

    // How many of the nodes that the last entry added passed (none of them
    // written) this one reaches by the same names and rows, its last name
    // not among them: the deepest first.
    std::size_t shared_with_last(const velk::JournalEntry &e) const
    {
        if (!last_)
            return 0;
        const std::string_view names = e.names, last = last_->names;
        for (std::size_t d = chain_.size(); d > 0; --d) {
            const std::size_t through = ends_[d - 1] + 1;  // the names and the NUL of the d-th
            if (through < names.size() && e.rows.size() >= d &&
                names.compare(0, through, last, 0, through) == 0 &&
                std::equal(e.rows.begin(), e.rows.begin() + static_cast<std::ptrdiff_t>(d - 1),
                           last_->rows.begin()))
                return d;
        }
        return 0;
    }

    std::size_t below(std::size_t at, std::size_t row, std::string_view name)
    {
        const auto [it, added] = nodes_[at].under.try_emplace({row, name}, nodes_.size());
        if (added)
            nodes_.emplace_back(&pool_);
        return it->second;
    }

    void written(std::size_t k, const velk::Value *before)
    {
        if (before && !nodes_[k].under.empty()) {
            velk::Value &copy = restored_.emplace_back(*before);
            put_back(k, copy);
            before = &copy;
        }
        Node &n = nodes_[k];
        n.written = true;
        n.before = before;
        n.under.clear();
    }

    // The values before of the places under node k, put back into v, its
    // value as a later write found it.
    void put_back(std::size_t k, velk::Value &v) const
    {
        if (!v.is_table())
            return;
        std::vector<velk::TableRow> &rows = v.as_table().rows;
        for (const auto &[where, below] : nodes_[k].under) {
            if (where.first >= rows.size() || !rows[where.first])
                continue;
            velk::Row &row = *rows[where.first];
            const Node &n = nodes_[below];
            velk::Value *now = row.find(where.second);
            if (n.written && !n.before)
                row.erase(where.second);
            else if (now && n.written)
                *now = *n.before;
            else if (now)
                put_back(below, *now);
        }
    }

    std::pmr::monotonic_buffer_resource pool_;
    std::pmr::vector<Node> nodes_{&pool_};
    std::deque<velk::Value> restored_;  // values before rebuilt by put_back
    // The last entry added, the nodes it passed on its way down (none
    // written then, nor since: a write marks only its own last node) and
    // where the name of each ends in its names.
    const velk::JournalEntry *last_ = nullptr;
    std::vector<std::size_t> chain_, ends_;
};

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

    // The changes at the places under node k of places, row row of it, in
    // after, the row there now; lines only when with_lines.  Attributes not
    // reached by a write are as they were: only the places written are
    // compared, in the order of after's attributes, and none was removed
    // but from a value written.
    void written(const Places &places, std::size_t k, std::size_t row, const velk::Row &after, bool with_lines)
    {
        const Places::Node &at = places.node(k);
        for (const auto &[name, value] : after.items()) {
            const auto it = at.under.find({row, name});
            if (it == at.under.end())
                continue;
            Scope named(*this, name);
            const Places::Node &n = places.node(it->second);
            if (n.written) {
                differs = differs || !n.before || *n.before != value;
                if (with_lines && !n.before)
                    record(Change::Kind::added, "", render(value, how));
                else if (with_lines)
                    values(*n.before, value);
                continue;
            }
            if (!value.is_table())
                continue;
            const std::vector<velk::TableRow> &rows = value.as_table().rows;
            std::size_t last = 0;
            bool first = true;
            for (const auto &[where, unused] : n.under) {
                if ((!first && where.first == last) || where.first >= rows.size() || !rows[where.first])
                    continue;
                first = false;
                last = where.first;
                Scope in_row(*this, where.first);
                written(places, it->second, where.first, *rows[where.first], with_lines);
            }
        }
    }

    bool differs = false;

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
                spelt_ += spelt_name(s.name);
            }
            ends_.push_back(spelt_.size());
        }
        return spelt_;
    }

    // A name as the presentation spells it.  The last one spelt is kept:
    // the same name at the same place in the model (a view of the same
    // bytes, which do not change while the object is compared) comes
    // again in each line of a run of changes.
    const std::string &spelt_name(std::string_view name)
    {
        if (!how.attribute_name)
            return last_spelt_.assign(name);
        if (name.data() != last_name_.data() || name.size() != last_name_.size() || !spelt_once_) {
            last_spelt_ = how.attribute_name(name);
            last_name_ = name;
            spelt_once_ = true;
        }
        return last_spelt_;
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
    std::string_view last_name_;
    std::string last_spelt_;
    bool spelt_once_ = false;
};

}  // namespace

std::size_t append_lines(std::string &out, const velk::Row &before, const velk::Row &after,
                         const Presentation &how)
{
    Differ d(out, how);
    d.rows(before, after);
    return d.count;
}

Written append_written_lines(std::string *out, const std::vector<velk::JournalEntry> &journal,
                             velk::ObjectId object, const velk::Row &after, const Presentation &how)
{
    const Places places(journal, object);
    std::string unused;
    Differ d(out ? *out : unused, how);
    d.written(places, 0, 0, after, out != nullptr);
    return {d.count, d.differs};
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
    case velk::Type::real: return json_text::real_text(value.as_real());
    case velk::Type::text: return json_text::quote(value.as_string());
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
