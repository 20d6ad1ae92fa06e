// SPDX-License-Identifier: MIT
// state.hpp - the inner working of the in-memory host, shared by its
// sources: the objects, the value slots, handle encoding (handles.cpp),
// path resolution (paths.cpp) and the ledger.  Not installed.
#ifndef VELK_SRC_STATE_HPP
#define VELK_SRC_STATE_HPP

#include "host_interface.h"
#include "velk/host.hpp"
#include "velk/model.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

// --- handles -------------------------------------------------------------
//
// An issued handle: word[0] the magic, word[1] the issuing host's serial,
// word[2] the kind, word[3] the object or value id, word[4] the row index
// (rows), word[5..6] zero, word[7] a keyed check over words 0..6.  The
// magic's eight bytes are all >= 0x80, so no text (whose zero ends it at
// the latest) can match all eight.

constexpr std::uint64_t handle_magic = 0xC3A5F1B7D98E92ABull;

enum class HandleKind : std::uint64_t { object = 1, value = 2, row = 3 };

// A host's key for the check words of its handles, from the process's
// entropy, the host's serial (unique across threads), the clock and salt
// (the host's address).
std::uint64_t random_key(std::uint64_t serial, const void *salt);

// What a handle argument turned out to be.
struct HandleRef {
    enum class Kind { invalid, foreign, object, value, row };
    Kind kind = Kind::invalid;
    std::size_t id = 0;   // object or value id
    std::size_t row = 0;  // row index (rows)
    const char *why = nullptr;  // foreign: what is wrong with the bytes
};

// --- the state -------------------------------------------------------------

// An object is its attributes alone, 32 bytes: a model may hold millions
// of small ones.  Whether it is read-only is kept beside the objects
// (State::read_only), as few ever are.
struct Object {
    Row attributes;
};

// A value handed out by Zel_Obj_Attr_Get.  A destroyed one keeps its slot
// (its table freed) so that later uses of its handle can be told apart.
//
// A table written from the handle (Zel_Obj_Attr_Set with it as the value)
// is handed over whole rather than copied, and the slot keeps only where
// it went (lent): until the next write of any kind, which first gives
// every such slot a copy of its own again (State::take_back_lent), the
// table there is the very table the handle held, so reads through the
// handle and its rows see what they saw.  A conversion writes a table
// back and destroys its handle next, so the copy is mostly never made.
struct ValueSlot {
    std::unique_ptr<Table> table;  // null once destroyed, or while lent
    Table *lent = nullptr;         // the table handed over, owned where it was written
    std::string origin;            // where it was read from, for the ledger
    bool alive() const { return table != nullptr || lent != nullptr; }
    Table *held() const { return table ? table.get() : lent; }
    void release() noexcept
    {
        table.reset();
        lent = nullptr;
    }
};

// The beginning of the last path that a memo or the journal's spelling
// went by.  The next path shares most of it: keep copies only the bytes
// past those the two are known to share.
class PathBytes {
public:
    // This path's first `to` bytes, of which the first `from` are already
    // held (path begins with them).  Allocates only to grow.
    void keep(std::string_view path, std::size_t from, std::size_t to)
    {
        if (to > capacity_) {
            const std::size_t grown = to > 2 * capacity_ ? (to < 64 ? 64 : to) : 2 * capacity_;
            std::unique_ptr<char[]> bigger(new char[grown]);
            if (from)
                std::memcpy(bigger.get(), data_.get(), from);
            data_ = std::move(bigger);
            capacity_ = grown;
        }
        if (to > from)
            std::memcpy(data_.get() + from, path.data() + from, to - from);
        size_ = to;
    }
    void clear() noexcept { size_ = 0; }
    const char *data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// --- paths remembered ----------------------------------------------------------
//
// Where the last path resolved from one handle led, segment by segment: a
// conversion's paths share long beginnings ("IGRP Parameters.Processes
// [0].Process Parameters.Redistribution.Routing Protocols.OSPF [2].Route
// Map" read, then the same path with another last name written), so the
// next path resolved from the same handle starts where the longest
// beginning it shares with the last one led, after that beginning's last
// ".".  A step is kept only when every value passed on the way to it is
// readable, so a read may start from it as a write does.  The steps hold
// rows and tables of the model, which only the Zel_ functions change
// while a conversion runs: State::forget_paths drops them whenever a table
// they may lie in could go (a table value written over) and whenever the
// model is reached through the host's C++ API, and they are used only
// between begin_call and end_call.  A memo is kept by the handle's object
// or value id, which the host never gives to another: a destroyed value's
// handle fails before any path of it is resolved.
struct PathMemo {
    struct Step {
        std::size_t end;  // the bytes of the path up to and with the '.'
        Row *row;         // where resolution stood after them: a row,
        Table *table;     // or a table
    };
    static constexpr std::size_t depth_limit = 16;

    bool held = false;  // for the handle below
    HandleRef::Kind kind = HandleRef::Kind::invalid;
    std::size_t id = 0, row = 0;
    PathBytes path;  // the path's first steps[depth - 1].end bytes
    Step steps[depth_limit];
    std::size_t depth = 0;  // 0: nothing remembered
};

// --- the journal's storage ------------------------------------------------------
//
// Blocks of Ts that the journal's entries take their names or rows from:
// what take gives stays where it is until reset, which keeps the blocks
// for the entries that follow (the journal is cleared after each object
// of a model, whose places are mostly alike in number and length), so a
// journal that has once held as many bytes allocates no more.
template <class T>
class JournalBlocks {
public:
    static constexpr std::size_t block_size = 16384 / sizeof(T);

    // Room for n Ts side by side.
    T *take(std::size_t n)
    {
        for (; current_ < blocks_.size(); ++current_, used_ = 0) {
            Block &b = blocks_[current_];
            if (b.size - used_ >= n) {
                T *at = b.data.get() + used_;
                used_ += n;
                return at;
            }
        }
        const std::size_t size = n > block_size ? n : block_size;
        blocks_.push_back(Block{std::unique_ptr<T[]>(new T[size]), size});
        current_ = blocks_.size() - 1;
        used_ = n;
        return blocks_.back().data.get();
    }
    // Gives back the last n Ts of the last take, which used fewer.
    void give_back(std::size_t n) noexcept { used_ -= n; }
    void reset() noexcept { current_ = used_ = 0; }

private:
    struct Block {
        std::unique_ptr<T[]> data;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // the block taken from last
    std::size_t used_ = 0;     // how much of it
};

struct Host::State {
    std::uint64_t serial = 0;
    std::uint64_t key = 0;

    std::vector<Object> objects;
    // The objects marked read-only, by id; as long as the last id ever
    // marked (an id past its end is writable).
    std::vector<bool> read_only;
    bool is_read_only(std::size_t id) const { return id < read_only.size() && read_only[id]; }
    std::vector<ValueSlot> values;
    std::size_t live = 0;
    // The ids of the slots whose table is lent (a destroyed one leaves
    // it); handed over only while remembering, so end_call finds none
    // lent but leaked ones.
    std::vector<std::size_t> lent;
    // Before any write: every lent slot's table copied back to it, and
    // the paths remembered forgotten (they may lead into the tables
    // handed over, where the handles' rows no longer are).
    void take_back_lent();

    std::string entry;  // the conversion running, "" outside one
    std::vector<LedgerEntry> ledger;

    // The user's attribute definitions: name, the type a text write
    // creates.  Few; searched in order.
    std::vector<std::pair<std::string, Type>> definitions;
    std::optional<Type> defined_type(std::string_view name) const;  // nullopt: none

    // The name of the attribute last created by a write, as the row it
    // went into holds it.
    Text created_name;

    bool journaling = false;
    std::vector<JournalEntry> journal;
    // Where the entries' names and rows are (JournalEntry's views).
    JournalBlocks<char> journal_names;
    JournalBlocks<std::size_t> journal_rows;
    void clear_journal() noexcept
    {
        journal.clear();
        journal_names.reset();
        journal_rows.reset();
    }
    // How the journal's last entry was spelt from its path, so that the
    // next entry takes the names and rows of the segments its path shares
    // with that one from it rather than splitting them again (a
    // conversion's writes share long beginnings).  Good only while the
    // journal still ends in that entry: spelt is the journal's size just
    // after it was added, 0 for none (cleared or cut, the journal is
    // shorter; it grows only by such entries).
    struct Spelling {
        struct Step {
            std::size_t dot;    // where the segment's '.' stands in the path
            std::size_t names;  // the entry's names up to and with its NUL
        };
        static constexpr std::size_t depth_limit = 16;
        std::size_t spelt = 0;
        PathBytes path;  // the entry's path, up to and with its last '.'
        Step steps[depth_limit];
        std::size_t depth = 0;
    } spelling;

    // Two handles, so that a conversion from one object into another
    // keeps the paths of both (memos[next_memo] is the one replaced).
    bool remembering = false;  // between begin_call and end_call
    PathMemo memos[2];
    unsigned next_memo = 0;
    void forget_paths() noexcept { memos[0].held = memos[1].held = false; }
    // The memo of a handle while remembering: the one kept for it, or the
    // older one given over to it; nullptr otherwise.
    PathMemo *memo_for(const HandleRef &ref) noexcept;

    bool tracing = false;
    std::vector<TraceEntry> trace;
    std::vector<std::string> warnings;  // those sent while this host was current

    Zel_Obj make_handle(HandleKind kind, std::uint64_t id, std::uint64_t row) const;
    std::uint64_t check_of(const Zel_Obj &h) const;
    HandleRef classify(const Zel_Obj &h) const;
    // The last two handles that classify found issued, with what they
    // are: a conversion passes the same one or two handles call after
    // call, and bytes equal to ones checked need no check word again
    // (what a handle's bytes name never changes; whether a value is
    // still alive is asked of its slot each time).
    struct Classified {
        Zel_Obj bytes{};
        HandleRef ref;  // kind invalid: none held
    };
    mutable Classified classified[2];
    mutable unsigned next_classified = 0;
    void remember(const Zel_Obj &h, const HandleRef &ref) const;  // over the older one

    void record(Violation kind, const char *call, std::string detail);

    std::string describe_value(std::size_t id) const;
    std::string describe_object(std::size_t id) const;
};

// --- paths -------------------------------------------------------------------

enum class Resolve {
    read,    // unreadable values fail, on the way and at the end
    exists,  // unreadable marks are ignored
    write,   // as exists; a missing last attribute is offered for creation
};

// One segment of a path: a name, or a name with a row index
// ("Processes [2]").
struct Segment {
    std::string_view name;
    bool indexed = false;
    std::size_t index = 0;
};

// Parses one segment of a path as resolve does; false for an empty
// segment, which names nothing.
bool split_segment(std::string_view text, Segment &seg);

struct Found {
    enum class Kind { none, value, count, create };
    Kind kind = Kind::none;
    Value *value = nullptr;  // value: the attribute
    Row *row = nullptr;      // create: the row that lacks the attribute
    std::string_view name;   // create: the attribute's name
    int count = 0;           // count: the table's number of rows
};

// The text of a row's attribute name when it is a text or a symbol;
// nullptr when it is missing or of another type.
const Text *text_attribute(const Row &row, std::string_view name);

// Follows path from a row (an object's attributes or a row handle's row)
// or from a table (a value handle's table); exactly one of them is given.
Found resolve(Row *row, Table *table, std::string_view path, Resolve mode);
// The same, starting from what memo remembers of the path's beginning and
// remembering this path's steps in it; memo may be null.
Found resolve(PathMemo *memo, Row *row, Table *table, std::string_view path, Resolve mode);

}  // namespace velk

#endif  // VELK_SRC_STATE_HPP
