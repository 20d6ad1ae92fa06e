// SPDX-License-Identifier: MIT
// model_diff.cpp - comparing two versions of an object's attributes.
#include "model_diff.hpp"

#include "json_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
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

// One segment of the path being walked: a name viewed in its row, or a
// row's index.
struct Segment {
    std::string_view name;  // empty with index for a row
    std::size_t index;
    bool is_index;
};

}  // namespace

// A place in the tree of places written (Places): an attribute, known by
// the node it is under, the row of that node's table it is in (row 0 for
// the object's own attributes) and its name.  Its children are a list in
// the order they were added.
struct PlaceNode {
    static constexpr std::uint32_t none = ~std::uint32_t(0);
    std::string_view name;                // a view of the journal entry's names
    std::size_t row = 0;
    std::size_t hash = 0;                 // of (parent, row, name)
    const velk::Value *before = nullptr;  // written: the value before; null: none (created)
    std::uint32_t parent = none;
    std::uint32_t first_child = none, last_child = none, next_sibling = none;
    bool written = false;
};

// A child met in the walk, with where it stands in the compared row (or
// in which row of its table).
struct Ordered {
    std::size_t at;
    std::uint32_t node;
};

// The buffers kept from one object to the next.
struct Scratch::State {
    std::vector<PlaceNode> nodes;                   // the tree of places written
    std::vector<std::uint32_t> slots;               // its index by (parent, row, name): node + 1, 0 free
    std::vector<std::size_t> chain, chain_ends;     // Places' way down the last entry
    std::vector<Ordered> order;                     // Differ's children being walked, a stack
    std::vector<Segment> path;                      // Differ's path walked
    std::string spelt;                              // its spelt-out beginning
    std::vector<std::size_t> spelt_ends;            // where each segment of it ends
    // The last name spelt at each depth of the path, and how it was spelt
    // by spelt_with.
    struct Spelt {
        std::string name, spelt;
        bool known = false;
    };
    std::vector<Spelt> spelt_at;
    void (*spelt_with)(std::string &, std::string_view) = nullptr;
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

std::string_view label(Change::Kind kind)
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

// Pieces appended to out at once, their length reckoned first.
void append_all(std::string &out, std::initializer_list<std::string_view> pieces)
{
    std::size_t n = 0;
    for (const std::string_view piece : pieces)
        n += piece.size();
    const std::size_t at = out.size();
    out.resize(at + n);
    char *p = &out[at];
    for (const std::string_view piece : pieces)
        if (!piece.empty()) {  // an empty one may view nothing at all
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        }
}

// The beginning of a change's line, up to its value, after what how puts
// before a line of its kind.
void append_head(std::string &out, Change::Kind kind, std::string_view path, const Presentation &how)
{
    append_all(out, {opening(how, kind), label(kind), path, ": "});
}

// A change's line, and a newline, appended, between what how puts around
// a line of its kind.
void append_line(std::string &out, Change::Kind kind, std::string_view path, std::string_view before,
                 std::string_view after, const Presentation &how)
{
    const std::string_view open = opening(how, kind), name = label(kind);
    if (kind == Change::Kind::changed)
        append_all(out, {open, name, path, ": ", before, " -> ", after, how.end, "\n"});
    else
        append_all(out, {open, name, path, ": ", kind == Change::Kind::added ? after : before, how.end, "\n"});
}

// The places that a journal's writes to one object reached, as a tree:
// node 0 stands for the object's attributes, and each other node for an
// attribute, either written (its value before the writes is known) or with
// writes under it, in rows of its table.  A place written is known by the
// first write that reached it or a place above it: a later write under it
// replaces nothing that was there before.  A write over places written
// earlier replaced a value that holds their new values; they are put back
// into a copy of it.  The nodes and their index by (parent, row, name), an
// open-addressing hash table, are the scratch's, reused for the next
// object: a conversion's object may have thousands of places written.
class Places {
public:
    using Node = PlaceNode;

    Places(const std::vector<velk::JournalEntry> &journal, velk::ObjectId object, Scratch::State &s)
        : nodes_(s.nodes), slots_(s.slots), chain_(s.chain), ends_(s.chain_ends)
    {
        // Slots for as many places as the last object had: the objects of
        // a model file are mostly alike.
        std::size_t slots = 64;
        while (slots < 2 * nodes_.size())
            slots *= 2;
        nodes_.clear();
        slots_.assign(slots, 0);
        chain_.clear();
        ends_.clear();
        nodes_.emplace_back();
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

    static std::size_t hash_of(std::size_t parent, std::size_t row, std::string_view name)
    {
        std::size_t h = std::hash<std::string_view>{}(name);
        h ^= (parent + 1) * 0x9e3779b97f4a7c15u;
        h ^= (row + 1) * 0xc2b2ae3d27d4eb4fu;
        return h ^ (h >> 29);
    }

    // The node for name in row row under node at, added when there is none.
    std::size_t below(std::size_t at, std::size_t row, std::string_view name)
    {
        const std::size_t h = hash_of(at, row, name), mask = slots_.size() - 1;
        std::size_t i = h & mask;
        for (; slots_[i] != 0; i = (i + 1) & mask) {
            const Node &n = nodes_[slots_[i] - 1];
            if (n.hash == h && n.parent == at && n.row == row && n.name == name)
                return slots_[i] - 1;
        }
        const auto k = static_cast<std::uint32_t>(nodes_.size());
        Node &n = nodes_.emplace_back();
        n.name = name;
        n.row = row;
        n.hash = h;
        n.parent = static_cast<std::uint32_t>(at);
        Node &p = nodes_[at];
        if (p.last_child == Node::none)
            p.first_child = k;
        else
            nodes_[p.last_child].next_sibling = k;
        p.last_child = k;
        slots_[i] = k + 1;
        if (2 * nodes_.size() > slots_.size())
            grow();
        return k;
    }

    // Twice the slots, every node but the first put in again.
    void grow()
    {
        slots_.assign(2 * slots_.size(), 0);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t k = 1; k < nodes_.size(); ++k) {
            std::size_t i = nodes_[k].hash & mask;
            while (slots_[i] != 0)
                i = (i + 1) & mask;
            slots_[i] = static_cast<std::uint32_t>(k + 1);
        }
    }

    void written(std::size_t k, const velk::Value *before)
    {
        if (before && nodes_[k].first_child != Node::none) {
            velk::Value &copy = *restored_.emplace_back(std::make_unique<velk::Value>(*before));
            put_back(k, copy);
            before = &copy;
        }
        // The nodes under it stay in the index, but no later entry reaches
        // them: its way down stops at this one.
        Node &n = nodes_[k];
        n.written = true;
        n.before = before;
        n.first_child = n.last_child = Node::none;
    }

    // The values before of the places under node k, put back into v, its
    // value as a later write found it.
    void put_back(std::size_t k, velk::Value &v) const
    {
        if (!v.is_table())
            return;
        std::vector<velk::TableRow> &rows = v.as_table().rows;
        for (std::uint32_t c = nodes_[k].first_child; c != Node::none; c = nodes_[c].next_sibling) {
            const Node &n = nodes_[c];
            if (n.row >= rows.size() || !rows[n.row])
                continue;
            velk::Row &row = *rows[n.row];
            velk::Value *now = row.find(n.name);
            if (n.written && !n.before)
                row.erase(n.name);
            else if (now && n.written)
                *now = *n.before;
            else if (now)
                put_back(c, *now);
        }
    }

    std::vector<Node> &nodes_;
    std::vector<std::uint32_t> &slots_;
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
        : lines(lines), how(how), order_(s.order), path_(s.path), spelt_(s.spelt), ends_(s.spelt_ends),
          spelt_at_(s.spelt_at), before_(s.before), after_(s.after)
    {
        path_.clear();
        spelt_.clear();
        ends_.clear();
        // The spellings kept are of the presentation they were made with.
        if (s.spelt_with != how.attribute_name) {
            for (Scratch::State::Spelt &each : spelt_at_)
                each.known = false;
            s.spelt_with = how.attribute_name;
        }
    }
    std::string &lines;  // each change is appended to it as a line
    const Presentation &how;
    std::size_t count = 0;

    void rows(const velk::Row &before, const velk::Row &after)
    {
        const std::vector<velk::Row::Item> &old_items = before.items();
        std::size_t k = 0, found = 0;
        for (const auto &[name, value] : after.items()) {
            // The same attribute at the same place, the usual case, is
            // found without a lookup.
            const velk::Value *old = k < old_items.size() && old_items[k].first == name
                                         ? &old_items[k].second
                                         : before.find(name);
            ++k;
            if (!old) {
                Scope named(*this, name);
                record(Change::Kind::added, value);
                continue;
            }
            ++found;
            // An equal value that is not a table to walk says nothing: its
            // name is not put on the path.
            if (!(old->is_table() && value.is_table()) && *old == value)
                continue;
            Scope named(*this, name);
            values(*old, value);
        }
        // Names are unique in a row: when each of before's was found, none
        // was removed.
        if (found == old_items.size())
            return;
        for (const auto &[name, value] : old_items)
            if (!after.find(name)) {
                Scope named(*this, name);
                record(Change::Kind::removed, value);
            }
    }

    // The changes at the places written in the object, after its
    // attributes now; lines only when with_lines.  Attributes not reached
    // by a write are as they were: only the places written are compared,
    // in the order of after's attributes, and none was removed but from a
    // value written.
    void written(const Places &places, const velk::Row &after, bool with_lines)
    {
        const std::size_t base = order_.size();
        for (std::uint32_t c = places.node(0).first_child; c != PlaceNode::none; c = places.node(c).next_sibling)
            order_.push_back({0, c});
        in_row(places, base, order_.size(), after, with_lines);
        order_.resize(base);
    }

    bool differs = false;

private:
    // The places order_[from, to) name, all in one row whose attributes
    // are now after, compared in the order of after's attributes: each is
    // found in after once, not each of after's attributes among them.
    void in_row(const Places &places, std::size_t from, std::size_t to, const velk::Row &after, bool with_lines)
    {
        const std::size_t base = order_.size();
        const std::vector<velk::Row::Item> &items = after.items();
        for (std::size_t i = from; i < to; ++i) {
            const std::uint32_t c = order_[i].node;
            const velk::Value *v = after.find(places.node(c).name);
            if (!v)
                continue;
            // Its position in after's items, from the value's address.
            const std::size_t at = static_cast<std::size_t>(reinterpret_cast<const char *>(v) -
                                                            reinterpret_cast<const char *>(&items[0].second)) /
                                   sizeof(velk::Row::Item);
            order_.push_back({at, c});
        }
        sort_from(base);
        for (std::size_t i = base; i < order_.size(); ++i) {
            const auto &[name, value] = items[order_[i].at];
            const std::uint32_t c = order_[i].node;
            Scope named(*this, name);
            const Places::Node &n = places.node(c);
            if (n.written) {
                differs = differs || !n.before || *n.before != value;
                if (with_lines && !n.before)
                    record(Change::Kind::added, value);
                else if (with_lines)
                    values(*n.before, value);
                continue;
            }
            if (value.is_table())
                in_table(places, c, value.as_table().rows, with_lines);
        }
        order_.resize(base);
    }

    // The places under node k, in rows of its table whose rows are now
    // rows: row by row, in the rows' order.
    void in_table(const Places &places, std::uint32_t k, const std::vector<velk::TableRow> &rows, bool with_lines)
    {
        const std::size_t base = order_.size();
        for (std::uint32_t c = places.node(k).first_child; c != PlaceNode::none; c = places.node(c).next_sibling)
            order_.push_back({places.node(c).row, c});
        sort_from(base);
        const std::size_t end = order_.size();
        for (std::size_t i = base; i < end;) {
            const std::size_t row = order_[i].at;
            std::size_t next = i + 1;
            while (next < end && order_[next].at == row)
                ++next;
            if (row < rows.size() && rows[row]) {
                Scope in_row_scope(*this, row);
                in_row(places, i, next, *rows[row], with_lines);
            }
            i = next;
        }
        order_.resize(base);
    }

    // order_ from base on sorted by where each stands: a conversion's
    // writes mostly come in that order already.
    void sort_from(std::size_t base)
    {
        const auto first = order_.begin() + static_cast<std::ptrdiff_t>(base);
        const auto by_place = [](const Ordered &a, const Ordered &b) {
            return a.at < b.at || (a.at == b.at && a.node < b.node);
        };
        if (!std::is_sorted(first, order_.end(), by_place))
            std::sort(first, order_.end(), by_place);
    }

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
                char index[32] = " [";
                char *end = std::to_chars(index + 2, index + sizeof index - 1, s.index).ptr;
                *end++ = ']';
                spelt_.append(index, end);
            } else {
                if (!spelt_.empty())
                    spelt_ += '.';
                spelt_ += spelt_name(k, s.name);
            }
            ends_.push_back(spelt_.size());
        }
        return spelt_;
    }

    // Name, segment k of the path, as the presentation spells it.  The
    // last name spelt at each depth is kept with its spelling: a run of
    // changes under one table spells the same names at the same depths
    // again in each of its lines, each in a row of its own.
    const std::string &spelt_name(std::size_t k, std::string_view name)
    {
        if (spelt_at_.size() <= k)
            spelt_at_.resize(k + 1);
        Scratch::State::Spelt &at = spelt_at_[k];
        if (!how.attribute_name)
            return at.spelt.assign(name);
        if (!at.known || at.name != name) {
            at.spelt.clear();
            how.attribute_name(at.spelt, name);
            at.name.assign(name);
            at.known = true;
        }
        return at.spelt;
    }

    // A line of kind, added or removed, of value, shown as how says
    // straight into the line.
    void record(Change::Kind kind, const velk::Value &value)
    {
        ++count;
        const std::string &path = path_text();
        append_head(lines, kind, path, how);
        show(lines, value, how);
        append_all(lines, {how.end, "\n"});
        if (how.paths)
            how.paths->push_back(path);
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

    std::vector<Ordered> &order_;
    std::vector<Segment> &path_;
    std::string &spelt_;
    std::vector<std::size_t> &ends_;
    std::vector<Scratch::State::Spelt> &spelt_at_;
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
    const Places places(journal, object, s);
    std::string unused;
    Differ d(out ? *out : unused, how, s);
    d.written(places, after, out != nullptr);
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
