// SPDX-License-Identifier: MIT
// paths.cpp - attribute path resolution.
//
// A path is split on "."; each segment is a name, or a name, exactly one
// space and a bracketed decimal index ("Processes [2]"), which selects a row
// of the table of that name.  Resolution walks two kinds of context:
//
//   row:   the segment's name must be an attribute of the row.  An indexed
//          segment continues in that row of the table; a table named
//          without an index, with more path after it, continues in the
//          table context; a value that is no table, with more path after
//          it, fails.
//   table: a last segment "count" without index gives the number of rows;
//          anything else is looked up in row 0.
//
// Each segment costs one constant-time lookup, so a path resolves in time
// proportional to its length plus the depth it descends.  With a PathMemo
// (state.hpp), the segments that a path shares with the last one resolved
// from the same place are not walked again.
#include "state.hpp"

#include <climits>
#include <cstring>

namespace velk {
namespace {

// False for an empty segment, which names nothing.  In this file's own
// namespace, so that resolve has it inlined; split_segment is its
// exported twin.
bool parse_segment(std::string_view text, Segment &seg)
{
    if (text.empty())
        return false;
    seg = Segment{text, false, 0};
    if (text.back() != ']')
        return true;
    const std::size_t open = text.rfind('[');
    // "name [digits]": a non-empty name, then exactly one space.
    if (open == std::string_view::npos || open < 2 || text[open - 1] != ' ' ||
        text[open - 2] == ' ')
        return true;
    const std::string_view digits = text.substr(open + 1, text.size() - open - 2);
    if (digits.empty())
        return true;
    std::size_t index = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return true;
        // Saturate past INT_MAX: no table has that many rows.
        if (index <= static_cast<std::size_t>(INT_MAX))
            index = index * 10 + static_cast<std::size_t>(c - '0');
    }
    seg.name = text.substr(0, open - 1);
    seg.indexed = true;
    seg.index = index;
    return true;
}

// Where resolution stands: in a row (a name is looked up in it), or in a
// table (a name is looked up in its row 0, or "count" is its size).
struct Cursor {
    Row *row;
    Table *table;
};

bool is_count(const Segment &seg) { return !seg.indexed && seg.name == "count"; }

// The number of rows of a table, as a path ending in "count" reads it.  A
// write finds it too, and is refused where it would store: a count is no
// value and no name to create.
Found count_of(const Table &table, Resolve mode)
{
    if (mode == Resolve::read && table.count_unreadable)
        return {};
    if (table.rows.size() > static_cast<std::size_t>(INT_MAX))
        return {};
    Found f;
    f.kind = Found::Kind::count;
    f.count = static_cast<int>(table.rows.size());
    return f;
}

// From a table to its row 0; false when it has none or holds it missing.
bool enter_first_row(Cursor &at)
{
    Table &t = *at.table;
    if (t.rows.empty() || !t.rows[0])
        return false;
    at.row = &*t.rows[0];
    at.table = nullptr;
    return true;
}

// A name the row lacks: offered for creation to a write of the last,
// unindexed segment, else nothing.
Found missing(Row *row, const Segment &seg, bool last, Resolve mode)
{
    if (mode != Resolve::write || !last || seg.indexed)
        return {};
    Found f;
    f.kind = Found::Kind::create;
    f.row = row;
    f.name = seg.name;
    return f;
}

Found value_found(Row *row, Value *v)
{
    Found f;
    f.kind = Found::Kind::value;
    f.value = v;
    f.row = row;
    return f;
}

// On from value v of a segment that is not the last: into the indexed row
// of its table, or into the table itself; false when v is no table or the
// row is not there.
bool descend(Cursor &at, Value &v, const Segment &seg)
{
    if (!v.is_table())
        return false;
    Table &t = v.as_table();
    if (!seg.indexed) {
        at = {nullptr, &t};
        return true;
    }
    if (seg.index >= t.rows.size() || !t.rows[seg.index])
        return false;
    at = {&*t.rows[seg.index], nullptr};
    return true;
}

}  // namespace

bool split_segment(std::string_view text, Segment &seg) { return parse_segment(text, seg); }

PathMemo *Host::State::memo_for(const HandleRef &ref) noexcept
{
    if (!remembering)
        return nullptr;
    for (PathMemo &m : memos)
        if (m.held && m.kind == ref.kind && m.id == ref.id && m.row == ref.row)
            return &m;
    PathMemo &m = memos[next_memo];
    next_memo ^= 1;
    m.held = true;
    m.kind = ref.kind;
    m.id = ref.id;
    m.row = ref.row;
    m.depth = 0;
    m.path.clear();
    return &m;
}

namespace {

// The deepest step of memo that path begins with: its cursor and where
// the rest of path starts; 0 and the starting place when none.
std::size_t resume(const PathMemo &memo, std::string_view path, Cursor &at, std::size_t &depth)
{
    // Deepest first: the next path most often shares all but its last
    // segment or two with the last one.
    for (depth = memo.depth; depth > 0; --depth) {
        const PathMemo::Step &step = memo.steps[depth - 1];
        if (step.end <= path.size() && std::memcmp(path.data(), memo.path.data(), step.end) == 0) {
            at = {step.row, step.table};
            return step.end;
        }
    }
    return 0;
}

// Follows path, from the deepest step of memo that it begins with when
// there is a memo (*resumed: the bytes of path it spells); steps that
// path adds past those are kept in memo as they are passed, and sets
// *added.
Found walk(PathMemo *memo, Row *row, Table *table, std::string_view path, Resolve mode,
           bool *added, std::size_t *resumed)
{
    Cursor at{row, table};
    std::size_t pos = 0, depth = 0;
    // Past the step resumed from, memo keeps the last path's steps (which
    // its path still spells) until this one's replace them.
    if (memo && memo->depth > 0)
        pos = resume(*memo, path, at, depth);
    if (resumed)
        *resumed = pos;
    // Steps are remembered while every value passed is readable.
    bool keep = memo != nullptr;
    for (;;) {
        const std::size_t dot = path.find('.', pos);
        const bool last = dot == std::string_view::npos;
        Segment seg;
        if (!parse_segment(path.substr(pos, last ? std::string_view::npos : dot - pos), seg))
            return {};
        if (at.table) {
            if (last && is_count(seg))
                return count_of(*at.table, mode);
            if (!enter_first_row(at))
                return {};
        }
        Value *v = at.row->find(seg.name);
        if (!v)
            return missing(at.row, seg, last, mode);
        if (v->unreadable()) {
            if (mode == Resolve::read)
                return {};
            keep = false;
        }
        if (last)  // a path ending on a row names no attribute
            return seg.indexed ? Found{} : value_found(at.row, v);
        if (!descend(at, *v, seg))
            return {};
        pos = dot + 1;
        if (keep && depth < PathMemo::depth_limit) {
            memo->steps[depth++] = {pos, at.row, at.table};
            memo->depth = depth;
            *added = true;
        }
    }
}

}  // namespace

Found resolve(Row *row, Table *table, std::string_view path, Resolve mode)
{
    return walk(nullptr, row, table, path, mode, nullptr, nullptr);
}

Found resolve(PathMemo *memo, Row *row, Table *table, std::string_view path, Resolve mode)
{
    bool added = false;
    std::size_t resumed = 0;
    const Found f = walk(memo, row, table, path, mode, &added, &resumed);
    // The path remembered is this one's beginning up to the deepest step
    // kept; up to the step it resumed from the two are the same.
    if (added) {
        try {
            memo->path.keep(path, resumed, memo->steps[memo->depth - 1].end);
        } catch (...) {
            memo->depth = 0;  // its steps no longer match its path: none kept
        }
    }
    return f;
}

}  // namespace velk
