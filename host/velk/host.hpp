// SPDX-License-Identifier: MIT
// velk/host.hpp - the in-memory host behind host_interface.h.
//
// A Host holds a network model (objects with typed attributes), hands out
// object handles, and answers the Zel_ functions of host_interface.h for
// the conversion libraries it loads.  It also keeps a ledger of the
// library's side of the calling contract: each misuse of a handle, each
// value handle left alive when a conversion returns, and each write to an
// object marked read-only is recorded with the host function it happened
// in.  Warnings sent through Zel_Msg_Warning are kept in order (velkmsg).
//
// The current host is a per-thread notion: on each thread, the newest Host
// created on that thread and still alive.  The Zel_ functions work on the
// calling thread's current host; handles issued by another host (of this
// thread or another) count as handles this one never issued.  A Host is
// used on the thread that created it and destroyed there; threads never
// share a host, so hosts on different threads run conversions at the same
// time without locks.
#ifndef VELK_HOST_HPP
#define VELK_HOST_HPP

#include "host_interface.h"
#include "velk/model.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velk {

using ObjectId = std::size_t;

// What the library did wrong, as the ledger records it.
enum class Violation {
    double_destroy,     // a value handle destroyed a second time
    use_after_destroy,  // a destroyed value handle, or one of its rows, used
    destroy_not_value,  // Zel_Obj_Destroy of an object, row or invalid handle
    foreign_handle,     // handle bytes that this host never issued
    leaked_value,       // a value handle still alive when a conversion returned
    read_only_write,    // a write to an object marked read-only
};

const char *violation_name(Violation v);  // "double destroy", ...

struct LedgerEntry {
    Violation kind;
    std::string entry;   // the conversion running at the time ("" outside one)
    std::string call;    // the host function, e.g. "Zel_Obj_Destroy"
    std::string detail;  // what was wrong, with the path where there is one
};

// One line: "<entry>: <call>: <violation>: <detail>".
std::string describe(const LedgerEntry &e);

// One call of a Zel_ function, recorded while tracing is on.
struct TraceEntry {
    std::string call;         // host function name
    Zel_Obj obj{};            // first handle argument (target for copies)
    std::string path;         // path or name argument
    std::string text;         // text written (Set of a text, Symbol_Set)
    Zel_Obj source{};         // source handle of Set_From_Obj_Attr; the
                              // value handle of a Set that writes a table
    std::string source_path;  // source path of Set_From_Obj_Attr
    int kind = 0;             // child kind (Zel_Topo_); code of a warning
    int index = 0;            // child index (Zel_Topo_Child_Get)
    int result = 0;           // returned int; for handle results, !invalid
    Zel_Obj returned{};       // the handle a call gave back: the row of
                              // Zel_Topo_Child_Get, the value handle that
                              // Zel_Obj_Attr_Get wrote for a table
};

// The rows of a journal entry: a view of the journal's own storage.
class JournalRows {
public:
    JournalRows() = default;
    JournalRows(const std::size_t *data, std::size_t size) : data_(data), size_(size) {}
    const std::size_t *begin() const { return data_; }
    const std::size_t *end() const { return data_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t operator[](std::size_t i) const { return data_[i]; }

private:
    const std::size_t *data_ = nullptr;
    std::size_t size_ = 0;
};

// One write to an attribute of an object, recorded while the journal is on.
// Its names and rows are views of storage the journal owns and reuses:
// they stay valid, unmoved, while the journal grows, until it is cleared
// (Host::clear_journal); a conversion may write a hundred thousand places,
// and the journal is cleared after each object, so no entry allocates.
struct JournalEntry {
    ObjectId object = 0;
    // The attribute written, as the path reached it: the names from the
    // object's attributes down, each ended by a NUL (which no name in a
    // path holds), and between each two the row of the first one's table
    // that the path went into (a name without an index goes into row 0):
    // rows has one element fewer than there are names.
    std::string_view names;
    JournalRows rows;
    // Its value before the write; nullopt when the write created it.
    std::optional<Value> before;
};

// True for the invalid handle, the one whose bytes are all zero (the value
// of Zel_Obj_Invalid_Get).
inline bool is_invalid_handle(const Zel_Obj &h)
{
    for (unsigned long long w : h.word)
        if (w != 0)
            return false;
    return true;
}

// Signature shared by the three conversion entry points.
using ConvertFn = int (*)(Zel_Obj target, Zel_Obj source);

class Host {
public:
    Host();
    ~Host();
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    static Host *current();  // this thread's; nullptr when none is alive

    // --- the model -------------------------------------------------------
    // Adds an object whose "name" and "model" text attributes come first.
    ObjectId add_object(std::string name, std::string model);
    std::size_t object_count() const;
    std::optional<ObjectId> find_object(std::string_view name) const;
    // The object's attributes, name and model included.  Between
    // begin_call and end_call the Zel_ functions remember where the paths
    // they resolved led, and this (as find below) makes them forget it:
    // during a conversion, change the model through a reference taken
    // after the last Zel_ call, not one kept from before it.
    Row &attributes(ObjectId id);
    const Row &attributes(ObjectId id) const;
    std::string name(ObjectId id) const;   // its "name" text ("" if none)
    std::string model(ObjectId id) const;  // its "model" text ("" if none)

    // The value at a path of an object, resolved by the same rules as the
    // Zel_ functions but without side effects, marks or ledger: for tests
    // and tools.  A path ending in "count" of a table is not a value and
    // gives nullptr here.  Unreadable marks do not stop it: it shows the
    // model as it is, marks included.
    const Value *lookup(ObjectId id, std::string_view path) const;
    // lookup's writable twin, for changing a model in place (marking a
    // value unreadable, dropping an attribute of a nested row).
    Value *find(ObjectId id, std::string_view path);

    // Writes to an object marked read-only are refused and recorded.
    void set_read_only(ObjectId id, bool on = true);
    bool read_only(ObjectId id) const;

    // --- attribute definitions ---------------------------------------------
    // A host knows the types of its model's attributes; this one knows those
    // its user defines.  A write of a text (Zel_Obj_Attr_Set with a text)
    // that creates an attribute of a defined name, anywhere in the model,
    // stores the text as an existing attribute of the defined type would
    // take it: a text type as a text, an integer type as an integer when
    // the text is a decimal integer, every other case as a symbol.  So a
    // name defined as a symbol is created as a symbol.  Without a
    // definition the write creates a text.  Only creation looks at the
    // definitions: an existing attribute keeps its own type, and writes of
    // a symbol, a table or a copy create what they carry.  Defining a name
    // again replaces its type.
    //
    // The host refuses no type under any name: a model may hold, say, a
    // table "Process Tag" if its user built one.  The library relies on the
    // types of the attributes it reads (igrp_network_attr_conv(3),
    // "TYPES RELIED ON"; ip_protocol.h); keeping to them is the user's part: the converter's model file reader refuses a "Process
    // Tag" other than an integer or a symbol and an "IGRP Start Time" other
    // than a number, and defines "Process Tag" as created as a symbol.
    void define_attribute(std::string name, Type created_as);
    std::optional<Type> defined_type(std::string_view name) const;  // nullopt: none

    // The handle by which the library reaches the object.
    Zel_Obj handle(ObjectId id) const;

    // --- running a conversion ------------------------------------------------
    // Names the conversion that ledger entries are recorded under.
    void begin_call(std::string entry);
    // Ends it: records a leaked_value entry for each value handle still
    // alive, releases those values, and clears the name.
    void end_call();
    // begin_call, fn(target, source) with the source marked read-only for
    // the call when it is another object than the target, end_call.
    // Returns what fn returned.
    int convert(std::string entry, ConvertFn fn, ObjectId target, ObjectId source);

    std::size_t live_values() const;  // value handles issued and not destroyed

    // --- what happened -------------------------------------------------------
    const std::vector<LedgerEntry> &ledger() const;
    void clear_ledger();

    void set_tracing(bool on);
    const std::vector<TraceEntry> &trace() const;
    void clear_trace();

    // While the journal is on, each write of a Zel_ function to an object
    // (Zel_Obj_Attr_Set, Zel_Obj_Attr_Set_From_Obj_Attr,
    // Zel_Obj_Attr_Symbol_Set) that the host carries out is recorded, in
    // the order made, with the value it replaced.  A write of an equal
    // value is recorded too.  Writes to values (the caller's copies) and
    // writes refused are not.  Off unless turned on; the ledger and the
    // Zel_ functions' behaviour are the same either way.
    void set_journal(bool on);
    bool journal_on() const;
    // The entries' names and rows are valid until clear_journal, which
    // keeps their storage for the entries that follow.
    const std::vector<JournalEntry> &journal() const;
    void clear_journal();

    // The warnings sent on this thread while this host was the current one,
    // in the order received.
    const std::vector<std::string> &warnings() const;
    void clear_warnings();

    struct State;  // the host's inner working, used by the Zel_ functions
    State &state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// The objects of a host found by their "name" texts in constant time, for
// a model of many objects.  It holds object ids, not names: a lookup reads
// the name from the host, which must outlive the index.  It answers for the names that the objects had
// when they were added to it; after an object's name changes, build it
// again.  An object without a "name" text is not added.
class NameIndex {
public:
    explicit NameIndex(const Host &host) : host_(host) {}
    // All of host's objects, the first of each name kept.
    static NameIndex of(const Host &host);

    // Adds id under its name; false, and nothing added, when an object of
    // that name is there already or id has no "name" text.
    bool insert(ObjectId id);
    // The object added under name, if any.
    std::optional<ObjectId> find(std::string_view name) const;
    std::size_t size() const { return size_; }

private:
    // name's slot, or the empty one where it would go; hash is its hash.
    std::size_t slot_of(std::string_view name, std::uint64_t hash) const;
    void grow();

    const Host &host_;
    // Open addressing: each slot holds an object id plus one in its low
    // half (0 when empty) and the high half of its name's hash, which
    // places it, in its high half, so that a probe reads the host only for
    // a likely match; at most half of them are used.
    std::vector<std::uint64_t> slots_;
    std::size_t size_ = 0;
};

}  // namespace velk

#endif  // VELK_HOST_HPP
