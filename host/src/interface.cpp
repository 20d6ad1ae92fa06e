// SPDX-License-Identifier: MIT
// interface.cpp - the Zel_Obj_ and Zel_Topo_ functions of velkobj.
//
// Each function works on the current host and fails harmlessly when there
// is none.  Handle arguments are checked first: the invalid handle makes a
// call fail quietly; bytes this host never issued, and handles of values
// already destroyed, make it fail and are recorded in the ledger.  No
// exception leaves these functions.
//
// The operations (attr_get, ...) do the work on a host's state; the C
// functions at the end pass each call through boundary(), the one place
// that finds the current host, guards against exceptions and traces.
#include "c_texts.hpp"
#include "export.hpp"
#include "state.hpp"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <type_traits>

namespace velk {
namespace {

using State = Host::State;


State *current_state()
{
    Host *host = Host::current();
    return host ? &host->state() : nullptr;
}

// The context a handle argument starts path resolution in.
struct Start {
    bool ok = false;
    HandleRef ref;
    Row *row = nullptr;
    Table *table = nullptr;
};

std::string path_note(const char *path)
{
    return path ? std::string("; path \"") + path + "\"" : std::string();
}

std::string row_name(const State &s, const HandleRef &ref)
{
    return "row " + std::to_string(ref.row) + " of " + s.describe_value(ref.id);
}

// Checks a handle argument and finds where it starts; records what is
// wrong with it.  role names the argument in the ledger ("source: ", ...).
Start start_of(State &s, const Zel_Obj &h, const char *call, const char *role,
               const char *path)
{
    Start st;
    st.ref = s.classify(h);
    switch (st.ref.kind) {
    case HandleRef::Kind::invalid:
        return st;
    case HandleRef::Kind::foreign:
        s.record(Violation::foreign_handle, call,
                 std::string(role) + st.ref.why + path_note(path));
        return st;
    case HandleRef::Kind::object:
        st.row = &s.objects[st.ref.id].attributes;
        break;
    case HandleRef::Kind::value: {
        ValueSlot &slot = s.values[st.ref.id];
        if (!slot.alive()) {
            s.record(Violation::use_after_destroy, call,
                     std::string(role) + s.describe_value(st.ref.id) +
                         " used after it was destroyed" + path_note(path));
            return st;
        }
        st.table = slot.held();
        break;
    }
    case HandleRef::Kind::row: {
        ValueSlot &slot = s.values[st.ref.id];
        if (!slot.alive()) {
            s.record(Violation::use_after_destroy, call,
                     std::string(role) + row_name(s, st.ref) +
                         " used after its value was destroyed" + path_note(path));
            return st;
        }
        // Row handles are made only by child_get, for a row that the value
        // holds, and a value's own rows never change while it lives (a
        // write through it changes what its rows hold, never its rows).
        Table *const table = slot.held();
        assert(st.ref.row < table->rows.size() && table->rows[st.ref.row] &&
               "a row handle's row is held by its value");
        st.row = &*table->rows[st.ref.row];
        break;
    }
    }
    st.ok = true;
    return st;
}

std::string describe_start(const State &s, const Start &st)
{
    switch (st.ref.kind) {
    case HandleRef::Kind::object: return s.describe_object(st.ref.id);
    case HandleRef::Kind::value:  return "value #" + std::to_string(st.ref.id);
    case HandleRef::Kind::row:
        return "row " + std::to_string(st.ref.row) + " of value #" + std::to_string(st.ref.id);
    default: return "?";
    }
}

// Resolves path from where st starts, by way of what the host remembers
// of the last path resolved from its handle.
Found resolve_from(State &s, const Start &st, std::string_view path, Resolve mode)
{
    return resolve(s.memo_for(st.ref), st.row, st.table, path, mode);
}

// Writes reach objects only while they are not read-only; values are the
// caller's copies and always writable.
bool writable(State &s, const Start &st, const char *call, const char *path)
{
    if (st.ref.kind != HandleRef::Kind::object || !s.is_read_only(st.ref.id))
        return true;
    s.record(Violation::read_only_write, call,
             s.describe_object(st.ref.id) + " is read-only" + path_note(path));
    return false;
}

// A value argument of Zel_Obj_Attr_Set is a handle exactly when its first
// eight bytes are the magic.  They are compared one at a time and the
// comparison stops at the first that differs, so a short text is never
// read past its terminating zero.
bool looks_like_handle(const void *value)
{
    const unsigned char *bytes = static_cast<const unsigned char *>(value);
    for (int i = 0; i < 8; ++i) {
        const unsigned char want = static_cast<unsigned char>(handle_magic >> (8 * i));
        if (bytes[i] != want)
            return false;
    }
    return true;
}

// The journal's entry for a write at path from the object that st
// starts at: the path's names and the rows it went into.  The segments
// the path shares with the last entry's, up to and with a '.', are taken
// from that entry as they were spelt there (a segment's name and row
// depend on its own bytes alone); the rest are split here, and how is
// kept in s.spelling for the next entry.
JournalEntry journal_entry(State &s, const Start &st, std::string_view path)
{
    // The names with their NULs take at most the path's bytes and one:
    // spelt straight into the journal's storage, what they leave of it
    // given back.
    const std::size_t room = path.size() + 1;
    char *const names = s.journal_names.take(room);
    std::size_t length = 0;
    // The rows gathered here first (a path deeper than this many rows
    // puts the rest in deeper as it goes).
    constexpr std::size_t held = State::Spelling::depth_limit;
    std::size_t rows[held];
    std::vector<std::size_t> deeper;
    std::size_t depth = 0;
    std::size_t pos = 0;
    State::Spelling &sp = s.spelling;
    if (sp.spelt != 0 && sp.spelt == s.journal.size()) {
        const JournalEntry &last = s.journal.back();
        // The deepest shared step first: most paths differ in their last
        // one or two segments.
        for (std::size_t k = sp.depth; k-- > 0;) {
            const std::size_t dot = sp.steps[k].dot;
            if (dot < path.size() && std::memcmp(path.data(), sp.path.data(), dot + 1) == 0) {
                length = sp.steps[k].names;
                std::memcpy(names, last.names.data(), length);
                depth = k + 1;
                std::copy(last.rows.begin(), last.rows.begin() + static_cast<std::ptrdiff_t>(depth), rows);
                pos = dot + 1;
                break;
            }
        }
    }
    // The bytes of sp.path that this path spells too: all of those it
    // resumed from.
    const std::size_t shared = pos;
    sp.spelt = 0;  // until the entry is in the journal
    for (;;) {
        const std::size_t dot = path.find('.', pos);
        Segment seg;
        split_segment(path.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos), seg);
        std::memcpy(names + length, seg.name.data(), seg.name.size());
        length += seg.name.size();
        names[length++] = '\0';
        if (dot == std::string_view::npos)
            break;
        const std::size_t row = seg.indexed ? seg.index : 0;
        if (depth < held) {
            sp.steps[depth] = {dot, length};
            rows[depth++] = row;
        } else {
            deeper.push_back(row);
        }
        pos = dot + 1;
    }
    s.journal_names.give_back(room - length);
    const std::size_t row_count = depth + deeper.size();
    std::size_t *const kept = row_count ? s.journal_rows.take(row_count) : nullptr;
    if (row_count) {
        std::copy(rows, rows + depth, kept);
        std::copy(deeper.begin(), deeper.end(), kept + depth);
    }
    JournalEntry e;
    e.object = st.ref.id;
    e.names = std::string_view(names, length);
    e.rows = JournalRows(kept, row_count);
    sp.depth = depth;
    // sp.path holds the beginning resumed from already.
    sp.path.keep(path, shared, depth ? sp.steps[depth - 1].dot + 1 : 0);
    return e;
}

// Puts value at a write's place: replacing the attribute or creating it.
// A write to an object is recorded in the journal while it is on, with
// the value it replaces (moved there, not copied).
int store(State &s, const Start &st, const char *path, const Found &f, Value &&value)
{
    if (f.kind != Found::Kind::value && f.kind != Found::Kind::create)
        return 0;
    JournalEntry *entry = nullptr;
    if (s.journaling && st.ref.kind == HandleRef::Kind::object) {
        s.journal.push_back(journal_entry(s, st, path));
        entry = &s.journal.back();
        s.spelling.spelt = s.journal.size();
    }
    if (f.kind == Found::Kind::value) {
        // A table written over takes its rows with it: no path may
        // still lead into them.
        if (f.value->is_table())
            s.forget_paths();
        if (entry)
            entry->before.emplace(std::move(*f.value));
        *f.value = std::move(value);
        return 1;
    }
    try {
        // The row lacks the name: resolve has just looked for it.  A
        // conversion creates the same attribute in row after row: its
        // name is taken from the pool when it differs from the last one.
        if (s.created_name != f.name)
            s.created_name = Text::name(f.name);
        f.row->append_as(s.created_name, std::move(value));
    } catch (...) {
        if (entry)
            s.journal.pop_back();  // nothing was written
        throw;
    }
    return 1;
}

// --- the operations ------------------------------------------------------------

int attr_exists(State &s, const char *call, const Zel_Obj &obj, const char *name)
{
    const Start st = start_of(s, obj, call, "", name);
    if (!st.ok || !name)
        return 0;
    const Found f = resolve_from(s, st, name, Resolve::exists);
    return f.kind == Found::Kind::value || f.kind == Found::Kind::count;
}

// A table read issues a new value handle, which is also given back in
// issued (for the trace).
int attr_get(State &s, const char *call, const Zel_Obj &obj, const char *path, void *out,
             Zel_Obj &issued)
{
    const Start st = start_of(s, obj, call, "", path);
    if (!st.ok || !path || !out)
        return 0;
    const Found f = resolve_from(s, st, path, Resolve::read);
    if (f.kind == Found::Kind::count) {
        std::memcpy(out, &f.count, sizeof f.count);
        return 1;
    }
    if (f.kind != Found::Kind::value)
        return 0;
    const Value &v = *f.value;
    switch (v.type()) {
    case Type::integer: {
        const int i = v.as_integer();
        std::memcpy(out, &i, sizeof i);
        return 1;
    }
    case Type::real: {
        const double d = v.as_real();
        std::memcpy(out, &d, sizeof d);
        return 1;
    }
    case Type::text:
    case Type::symbol:
        copy_out(out, v.as_string(), text_limit);
        return 1;
    case Type::table: {
        ValueSlot slot;
        slot.table = std::make_unique<Table>(v.as_table());
        slot.origin = std::string("read from \"") + path + "\" of " + describe_start(s, st) +
                      " by " + call;
        s.values.push_back(std::move(slot));
        ++s.live;
        issued = s.make_handle(HandleKind::value, s.values.size() - 1, 0);
        std::memcpy(out, &issued, sizeof issued);
        return 1;
    }
    }
    return 0;
}

int attr_set(State &s, const char *call, const Zel_Obj &obj, const char *path,
             const void *value)
{
    s.take_back_lent();
    const Start st = start_of(s, obj, call, "", path);
    if (!value)
        return 0;

    if (looks_like_handle(value)) {
        Zel_Obj vh;
        std::memcpy(&vh, value, sizeof vh);
        const Start vs = start_of(s, vh, call, "value: ", path);
        if (!st.ok || !vs.ok || vs.ref.kind != HandleRef::Kind::value || !path)
            return 0;
        if (!writable(s, st, call, path))
            return 0;
        ValueSlot &slot = s.values[vs.ref.id];
        const bool into_itself = st.ref.kind != HandleRef::Kind::object && st.ref.id == vs.ref.id;
        if (!s.remembering || into_itself) {
            // Copy before resolving: the value may be part of the place written.
            Value incoming = Value::table(*vs.table);
            return store(s, st, path, resolve_from(s, st, path, Resolve::write), std::move(incoming));
        }
        // Over an attribute of another object or value: the table is
        // handed over, the slot keeping where it went.  (A write that
        // creates the attribute copies, as the row's growth could fail
        // with the table already given to it.)
        const Found f = resolve_from(s, st, path, Resolve::write);
        if (f.kind == Found::Kind::create)
            return store(s, st, path, f, Value::table(*vs.table));
        if (f.kind != Found::Kind::value)
            return 0;
        // Made before anything moves; the rows then keep their places.
        s.lent.reserve(s.lent.size() + 1);
        Value incoming = Value::table(Table());
        Table *const given = &incoming.as_table();
        *given = std::move(*slot.table);
        try {
            store(s, st, path, f, std::move(incoming));
        } catch (...) {
            if (incoming.is_table())  // not written: the handle's again
                *slot.table = std::move(incoming.as_table());
            throw;
        }
        slot.table.reset();
        slot.lent = given;
        s.lent.push_back(vs.ref.id);
        s.forget_paths();
        return 1;
    }

    if (!st.ok || !path || !writable(s, st, call, path))
        return 0;
    const char *text = static_cast<const char *>(value);
    const Found f = resolve_from(s, st, path, Resolve::write);
    // An attribute keeps its own type; one created takes the type that the
    // host's attribute definitions give its name, a text without one.
    if (f.kind == Found::Kind::create)
        return store(s, st, path, f, text_as(s.defined_type(f.name).value_or(Type::text), text));
    if (f.kind != Found::Kind::value)
        return 0;
    return store(s, st, path, f, text_as(f.value->type(), text));
}

int attr_set_from(State &s, const char *call, const Zel_Obj &target, const char *target_path,
                  const Zel_Obj &source, const char *source_path)
{
    s.take_back_lent();
    const Start t = start_of(s, target, call, "target: ", target_path);
    const Start from = start_of(s, source, call, "source: ", source_path);
    if (!t.ok || !from.ok || !target_path || !source_path)
        return 0;
    if (!writable(s, t, call, target_path))
        return 0;
    const Found sf = resolve_from(s, from, source_path, Resolve::read);
    if (sf.kind != Found::Kind::value)
        return 0;
    Value copy = *sf.value;  // deep, and before the target is resolved
    return store(s, t, target_path, resolve_from(s, t, target_path, Resolve::write), std::move(copy));
}

int symbol_get(State &s, const char *call, const Zel_Obj &obj, const char *name, char *text)
{
    const Start st = start_of(s, obj, call, "", name);
    if (!st.ok || !name || !text)
        return 0;
    const Found f = resolve_from(s, st, name, Resolve::read);
    if (f.kind != Found::Kind::value || f.value->type() != Type::symbol)
        return 0;
    copy_out(text, f.value->as_string(), symbol_limit);
    return 1;
}

int symbol_set(State &s, const char *call, const Zel_Obj &obj, const char *name,
               const char *symbol)
{
    s.take_back_lent();
    const Start st = start_of(s, obj, call, "", name);
    if (!st.ok || !name || !symbol || !writable(s, st, call, name))
        return 0;
    return store(s, st, name, resolve_from(s, st, name, Resolve::write),
                 Value::symbol(cut(symbol, symbol_limit)));
}

void destroy(State &s, const char *call, const Zel_Obj &obj)
{
    const HandleRef ref = s.classify(obj);
    switch (ref.kind) {
    case HandleRef::Kind::invalid:
        s.record(Violation::destroy_not_value, call, "the invalid handle");
        return;
    case HandleRef::Kind::foreign:
        s.record(Violation::foreign_handle, call, ref.why);
        return;
    case HandleRef::Kind::object:
        s.record(Violation::destroy_not_value, call,
                 "the handle of " + s.describe_object(ref.id) + ", which the host owns");
        return;
    case HandleRef::Kind::row:
        s.record(Violation::destroy_not_value, call,
                 "the handle of " + row_name(s, ref) + ", which lives as long as its value");
        return;
    case HandleRef::Kind::value: {
        ValueSlot &slot = s.values[ref.id];
        if (!slot.alive()) {
            s.record(Violation::double_destroy, call,
                     s.describe_value(ref.id) + " was already destroyed");
            return;
        }
        // A table of its own goes, and with it any table lent into it:
        // those are copied back to their handles first.  A lent one stays
        // where it was written.
        if (slot.table)
            s.take_back_lent();
        else if (const auto at = std::find(s.lent.begin(), s.lent.end(), ref.id); at != s.lent.end())
            s.lent.erase(at);
        slot.release();
        --s.live;
        return;
    }
    }
}

int invalid(State &s, const char *call, const Zel_Obj &obj)
{
    const HandleRef ref = s.classify(obj);
    switch (ref.kind) {
    case HandleRef::Kind::invalid:
        return 1;
    case HandleRef::Kind::foreign:
        s.record(Violation::foreign_handle, call, ref.why);
        return 1;
    case HandleRef::Kind::value:
        if (!s.values[ref.id].alive())
            s.record(Violation::use_after_destroy, call,
                     s.describe_value(ref.id) + " used after it was destroyed");
        return 0;
    case HandleRef::Kind::row:
        if (!s.values[ref.id].alive())
            s.record(Violation::use_after_destroy, call,
                     row_name(s, ref) + " used after its value was destroyed");
        return 0;
    case HandleRef::Kind::object:
        return 0;
    }
    return 0;
}

int child_count(State &s, const char *call, const Zel_Obj &obj, int kind)
{
    const Start st = start_of(s, obj, call, "", nullptr);
    if (!st.ok || st.ref.kind != HandleRef::Kind::value || st.table->kind != kind)
        return 0;
    const std::size_t n = st.table->rows.size();
    return n > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(n);
}

Zel_Obj child_get(State &s, const char *call, const Zel_Obj &obj, int kind, int index)
{
    const Start st = start_of(s, obj, call, "", nullptr);
    if (!st.ok || st.ref.kind != HandleRef::Kind::value || st.table->kind != kind)
        return Zel_Obj{};
    // A negative index becomes a size_t past any table's rows.
    const std::size_t i = static_cast<std::size_t>(index);
    if (i >= st.table->rows.size() || !st.table->rows[i])
        return Zel_Obj{};
    return s.make_handle(HandleKind::row, st.ref.id, i);
}

// --- the boundary --------------------------------------------------------------

// One call of a Zel_ function: its name and arguments, and what it gave
// back, as the trace keeps them.
struct Call {
    const char *call;
    const Zel_Obj *obj = nullptr;
    const char *path = nullptr;
    const char *text = nullptr;
    const Zel_Obj *source = nullptr;
    const char *source_path = nullptr;
    int kind = 0;
    int index = 0;
    Zel_Obj returned{};  // a handle the call gave back (set by the operation)
};

void trace(State &s, const Call &c, int result)
{
    try {
        TraceEntry e;
        e.call = c.call;
        if (c.obj)
            e.obj = *c.obj;
        if (c.path)
            e.path = c.path;
        if (c.text)
            e.text = c.text;
        if (c.source)
            e.source = *c.source;
        if (c.source_path)
            e.source_path = c.source_path;
        e.kind = c.kind;
        e.index = c.index;
        e.result = result;
        e.returned = c.returned;
        s.trace.push_back(std::move(e));
    } catch (...) {
        // A trace that cannot grow loses the entry, never the call.
    }
}

// What the trace records as a call's result: the int returned, or for a
// handle whether it is a valid one.
int traced_result(int r) { return r; }
int traced_result(const Zel_Obj &r) { return !is_invalid_handle(r); }

// Runs one Zel_ function on the calling thread's current host; every C
// function below is one call of it.  Without a current host it returns
// no_host.  Otherwise it runs op(state, call), where an exception (running
// out of memory is the only one the host's code can raise) becomes the
// failure value instead of leaving through the library's frames, and,
// while tracing, records the call with its result.
template <class T, class Op>
T boundary(Call c, T no_host, T failure, Op &&op) noexcept
{
    State *s = current_state();
    if (!s)
        return no_host;
    T r = failure;
    try {
        r = op(*s, c);
    } catch (...) {
        r = failure;
    }
    if (s->tracing) {
        if constexpr (std::is_same_v<T, Zel_Obj>)
            c.returned = r;
        trace(*s, c, traced_result(r));
    }
    return r;
}

}  // namespace
}  // namespace velk

using velk::Call;
using velk::State;
using velk::boundary;

VELK_EXPORT int Zel_Obj_Attr_Exists(Zel_Obj obj, const char *name)
{
    return boundary(Call{"Zel_Obj_Attr_Exists", &obj, name}, 0, 0, [&](State &s, Call &c) {
        return velk::attr_exists(s, c.call, obj, name);
    });
}

VELK_EXPORT int Zel_Obj_Attr_Get(Zel_Obj obj, const char *path, void *out)
{
    return boundary(Call{"Zel_Obj_Attr_Get", &obj, path}, 0, 0, [&](State &s, Call &c) {
        return velk::attr_get(s, c.call, obj, path, out, c.returned);
    });
}

VELK_EXPORT int Zel_Obj_Attr_Set(Zel_Obj obj, const char *path, const void *value)
{
    Call c{"Zel_Obj_Attr_Set", &obj, path};
    Zel_Obj vh{};
    if (value && velk::looks_like_handle(value)) {
        std::memcpy(&vh, value, sizeof vh);
        c.source = &vh;  // a table written: the handle it came from
    } else {
        c.text = static_cast<const char *>(value);
    }
    return boundary(c, 0, 0, [&](State &s, Call &call) {
        return velk::attr_set(s, call.call, obj, path, value);
    });
}

VELK_EXPORT int Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj target, const char *target_path,
                                               Zel_Obj source, const char *source_path)
{
    Call c{"Zel_Obj_Attr_Set_From_Obj_Attr", &target, target_path};
    c.source = &source;
    c.source_path = source_path;
    return boundary(c, 0, 0, [&](State &s, Call &call) {
        return velk::attr_set_from(s, call.call, target, target_path, source, source_path);
    });
}

VELK_EXPORT int Zel_Obj_Attr_Symbol_Get(Zel_Obj obj, const char *name, char *text)
{
    return boundary(Call{"Zel_Obj_Attr_Symbol_Get", &obj, name}, 0, 0, [&](State &s, Call &c) {
        return velk::symbol_get(s, c.call, obj, name, text);
    });
}

VELK_EXPORT int Zel_Obj_Attr_Symbol_Set(Zel_Obj obj, const char *name, const char *symbol)
{
    return boundary(Call{"Zel_Obj_Attr_Symbol_Set", &obj, name, symbol}, 0, 0,
                    [&](State &s, Call &c) {
                        return velk::symbol_set(s, c.call, obj, name, symbol);
                    });
}

VELK_EXPORT void Zel_Obj_Destroy(Zel_Obj obj)
{
    boundary(Call{"Zel_Obj_Destroy", &obj}, 0, 0, [&](State &s, Call &c) {
        velk::destroy(s, c.call, obj);
        return 0;
    });
}

VELK_EXPORT int Zel_Obj_Invalid(Zel_Obj obj)
{
    // Without a host nothing is a handle of it: 1.
    return boundary(Call{"Zel_Obj_Invalid", &obj}, 1, 1, [&](State &s, Call &c) {
        return velk::invalid(s, c.call, obj);
    });
}

VELK_EXPORT Zel_Obj Zel_Obj_Invalid_Get(void)
{
    return boundary(Call{"Zel_Obj_Invalid_Get"}, Zel_Obj{}, Zel_Obj{},
                    [](State &, Call &) { return Zel_Obj{}; });
}

VELK_EXPORT int Zel_Topo_Child_Count_Get(Zel_Obj obj, int kind)
{
    Call c{"Zel_Topo_Child_Count_Get", &obj};
    c.kind = kind;
    return boundary(c, 0, 0, [&](State &s, Call &call) {
        return velk::child_count(s, call.call, obj, kind);
    });
}

VELK_EXPORT Zel_Obj Zel_Topo_Child_Get(Zel_Obj obj, int kind, int index)
{
    Call c{"Zel_Topo_Child_Get", &obj};
    c.kind = kind;
    c.index = index;
    return boundary(c, Zel_Obj{}, Zel_Obj{}, [&](State &s, Call &call) {
        return velk::child_get(s, call.call, obj, kind, index);
    });
}
