// SPDX-License-Identifier: MIT
// model_diff.cpp - comparing two versions of an object's attributes.
#include "model_diff.hpp"

#include "json_text.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <memory_resource>
#include <utility>

namespace igrp::model_diff {

namespace {

// What a change does to an attribute path.
struct Change {
    enum class Kind { added, changed, removed };
};

// n in decimal, appended.
void append_number(std::string &out, long long n)
{
    char digits[24];
    const auto [end, unused] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
}

void append_rows_text(std::string &out, std::size_t n)
{
    append_number(out, static_cast<long long>(n));
    out += n == 1 ? " row" : " rows";
}

void append_row(std::string &out, const velk::TableRow &row)
{
    if (!row) {
        out += "missing row";
        return;
    }
    const std::size_t n = row->size();
    out += "row of ";
    append_number(out, static_cast<long long>(n));
    out += n == 1 ? " attribute" : " attributes";
}

// A symbol shows bare, unless it is empty or holds control characters
// that would break the line; then it shows as it is written in a file.
void append_symbol_text(std::string &out, std::string_view s)
{
    bool bare = !s.empty();
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            bare = false;
    if (bare) {
        out += s;
        return;
    }
    out += "{\"symbol\": ";
    json_text::append_quoted(out, s);
    out += '}';
}

// A value as the lines show it, appended.
void show(std::string &out, const velk::Value &value, const Presentation &how)
{
    if (value.type() == velk::Type::text && how.text_value)
        return how.text_value(out, value.as_string());
    if (value.type() == velk::Type::symbol && how.symbol_value)
        return how.symbol_value(out, value.as_string());
    switch (value.type()) {
    case velk::Type::integer: return append_number(out, value.as_integer());
    case velk::Type::real: return json_text::append_real(out, value.as_real());
    case velk::Type::text: return json_text::append_quoted(out, value.as_string());
    case velk::Type::symbol: return append_symbol_text(out, value.as_string());
    case velk::Type::table: break;
    }
    const velk::Table &t = value.as_table();
    out += "table";
    if (t.kind != velk::Table::default_kind) {
        out += " (kind ";
        append_number(out, t.kind);
        out += ')';
    }
    out += " of ";
    append_rows_text(out, t.rows.size());
}

// Memory handed out in order from blocks that are kept from one object to
// the next: rewound between two objects, never freed one allocation at a
// time.  The blocks double in size as more is wanted.
class Arena final : public std::pmr::memory_resource {
public:
    // Everything handed out is free again.
    void rewind()
    {
        block_ = 0;
        used_ = 0;
    }

private:
    struct Block {
        std::unique_ptr<std::byte[]> data;
        std::size_t size;
    };

    void *do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        for (;;) {
            if (block_ < blocks_.size()) {
                const Block &b = blocks_[block_];
                const std::size_t at = (used_ + alignment - 1) / alignment * alignment;
                if (at <= b.size && bytes <= b.size - at) {
                    used_ = at + bytes;
                    return b.data.get() + at;
                }
                ++block_;
                used_ = 0;
                continue;
            }
            const std::size_t size =
                std::max(bytes + alignment, blocks_.empty() ? std::size_t(16) << 10 : 2 * blocks_.back().size);
            blocks_.push_back({std::unique_ptr<std::byte[]>(new std::byte[size]), size});
        }
    }
    void do_deallocate(void *, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override { return this == &other; }

    std::vector<Block> blocks_;
    std::size_t block_ = 0, used_ = 0;  // the block handed out from, and how much of it
};

// One segment of the path being walked: a name viewed in its row, or a
// row's index.
struct Segment {
    std::string_view name;  // empty with index for a row
    std::size_t index;
    bool is_index;
};

}  // namespace

// The buffers kept from one object to the next.
struct Scratch::State {
    Arena arena;                                    // the tree of places' nodes and maps
    std::vector<std::size_t> chain, chain_ends;     // Places' way down the last entry
    std::vector<Segment> path;                      // Differ's path walked
    std::string spelt;                              // its spelt-out beginning
    std::vector<std::size_t> spelt_ends;            // where each segment of it ends
    std::string last_spelt;                         // the last name spelt
    std::string before, after;                      // the values of the line being made
};

// The scratch's state, for this file's classes.
struct Access {
    static Scratch::State &state(Scratch &s) { return *s.state_; }
};

Scratch::Scratch() : state_(std::make_unique<State>()) {}
Scratch::~Scratch() = default;
Scratch::Scratch(Scratch &&) noexcept = default;
Scratch &Scratch::operator=(Scratch &&) noexcept = default;

namespace {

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
// rewound at once with the tree and kept for the next object: a
// conversion's object may have thousands of places written.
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

    // s's arena rewound: nothing of an earlier tree is still in use.
    Places(const std::vector<velk::JournalEntry> &journal, velk::ObjectId object, Scratch::State &s)
        : pool_(s.arena), nodes_(&s.arena), chain_(s.chain), ends_(s.chain_ends)
    {
        chain_.clear();
        ends_.clear();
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
            velk::Value &copy = *restored_.emplace_back(std::make_unique<velk::Value>(*before));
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

    Arena &pool_;
    std::pmr::vector<Node> nodes_;
    std::vector<std::unique_ptr<velk::Value>> restored_;  // values before rebuilt by put_back
    // The last entry added, the nodes it passed on its way down (none
    // written then, nor since: a write marks only its own last node) and
    // where the name of each ends in its names.
    const velk::JournalEntry *last_ = nullptr;
    std::vector<std::size_t> &chain_, &ends_;
};

// Walks both versions keeping the path as segments (names viewed in the
// rows, row indices); a path is spelled out, its names made safe to print,
// only for a change.  Its buffers are the scratch's.
class Differ {
public:
    Differ(std::string &lines, const Presentation &how, Scratch::State &s)
        : lines(lines), how(how), path_(s.path), spelt_(s.spelt), ends_(s.spelt_ends),
          last_spelt_(s.last_spelt), before_(s.before), after_(s.after)
    {
        path_.clear();
        spelt_.clear();
        ends_.clear();
    }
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
                record(Change::Kind::added, nullptr, &value);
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
                record(Change::Kind::removed, &value, nullptr);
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
                    record(Change::Kind::added, nullptr, &value);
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
                append_number(spelt_, static_cast<long long>(s.index));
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
            last_spelt_.clear();
            how.attribute_name(last_spelt_, name);
            last_name_ = name;
            spelt_once_ = true;
        }
        return last_spelt_;
    }

    // A line of kind from before to after (each null where the kind has
    // none), each shown as how says.
    void record(Change::Kind kind, const velk::Value *before, const velk::Value *after)
    {
        before_.clear();
        after_.clear();
        if (before)
            show(before_, *before, how);
        if (after)
            show(after_, *after, how);
        record_shown(kind);
    }
    // The same for a table's row.
    void record(Change::Kind kind, const velk::TableRow *before, const velk::TableRow *after)
    {
        before_.clear();
        after_.clear();
        if (before)
            append_row(before_, *before);
        if (after)
            append_row(after_, *after);
        record_shown(kind);
    }
    // The line of before_ and after_.
    void record_shown(Change::Kind kind)
    {
        ++count;
        append_line(lines, kind, path_text(), before_, after_, how);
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
        before_.clear();
        after_.clear();
        show(before_, before, how);
        show(after_, after, how);
        if (after_ == before_) {
            // Same text, other type: say which.
            ((before_ += " (") += velk::type_name(before.type())) += ')';
            ((after_ += " (") += velk::type_name(after.type())) += ')';
        }
        record_shown(Change::Kind::changed);
    }

    void tables(const velk::Table &before, const velk::Table &after)
    {
        const std::size_t n = std::max(before.rows.size(), after.rows.size());
        for (std::size_t i = 0; i < n; ++i) {
            Scope row(*this, i);
            if (i >= before.rows.size())
                record(Change::Kind::added, nullptr, &after.rows[i]);
            else if (i >= after.rows.size())
                record(Change::Kind::removed, &before.rows[i], nullptr);
            else if (before.rows[i] && after.rows[i])
                rows(*before.rows[i], *after.rows[i]);
            else if (before.rows[i].has_value() != after.rows[i].has_value())
                record(Change::Kind::changed, &before.rows[i], &after.rows[i]);
        }
    }

    std::vector<Segment> &path_;
    std::string &spelt_;
    std::vector<std::size_t> &ends_;
    std::string_view last_name_;  // of this object alone: a view into its rows
    std::string &last_spelt_;
    bool spelt_once_ = false;
    std::string &before_, &after_;  // the values of the line being made
};

}  // namespace

std::size_t append_lines(std::string &out, const velk::Row &before, const velk::Row &after,
                         const Presentation &how)
{
    Scratch scratch;
    Differ d(out, how, Access::state(scratch));
    d.rows(before, after);
    return d.count;
}

Written append_written_lines(std::string *out, const std::vector<velk::JournalEntry> &journal,
                             velk::ObjectId object, const velk::Row &after, const Presentation &how,
                             Scratch &scratch)
{
    Scratch::State &s = Access::state(scratch);
    s.arena.rewind();
    const Places places(journal, object, s);
    std::string unused;
    Differ d(out ? *out : unused, how, s);
    d.written(places, 0, 0, after, out != nullptr);
    return {d.count, d.differs};
}

Written append_written_lines(std::string *out, const std::vector<velk::JournalEntry> &journal,
                             velk::ObjectId object, const velk::Row &after, const Presentation &how)
{
    Scratch scratch;
    return append_written_lines(out, journal, object, after, how, scratch);
}

std::string render(const velk::Value &value) { return render(value, Presentation{}); }

std::string render(const velk::Value &value, const Presentation &how)
{
    std::string s;
    show(s, value, how);
    return s;
}

}  // namespace igrp::model_diff
