// SPDX-License-Identifier: MIT
// model.cpp - values, rows and tables of the in-memory host's model.
#include "velk/model.hpp"

#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace velk {

// Holds the host's attribute data: a Value is a tagged union of integer, real, text, symbol or
// table, a Row is an ordered list of named values, and a Table is a list of rows that may have
// gaps. Since a Value owns its Table on the heap, copying or destroying one works recursively
// through what is nested in it. Text keeps short strings inline and longer ones on the heap, or in
// a process-wide pool when they are attribute names. Row searches its items linearly while they
// are few and through a hash index of positions beyond that, so each change of positions must be
// followed by an index update.
const char *type_name(Type type)
{
    switch (type) {
    case Type::integer: return "integer";
    case Type::real:    return "real";
    case Type::text:    return "text";
    case Type::symbol:  return "symbol";
    case Type::table:   return "table";
    }
    return "unknown";
}

// --- Text --------------------------------------------------------------------

void Text::init_on_heap(std::string_view s)
{
    char *p = new char[s.size() + 1];
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    set_out_of_line(p, s.size(), heap_mark);
}

namespace {

// The process's pool of long attribute names: each held once, NUL-ended,
// never freed (texts in static objects may point into it at exit, so the
// pool itself is never destroyed either).  Threads share it under its
// lock; each keeps a cache of the names it has met, to look them up
// without the lock.
struct NamePool {
    std::mutex lock;
    std::unordered_set<std::string_view> names;  // views of the pool's allocations
    // Sum of the sizes of the pooled names, each with its NUL, held against pool_limit. Read and
    // changed only under lock.
    std::size_t bytes = 0;
};

NamePool &name_pool()
{
    static NamePool *const pool = new NamePool;
    return *pool;
}

// A view of a pooled name, with null data for an unused slot. It needs no lock to read because
// pooled characters are never freed or changed.
struct CachedName {
    const char *data;
    std::size_t size;
};
constexpr std::size_t name_cache_slots = 256;

// This thread's cache: plain data, so nothing runs at the thread's end.
CachedName *name_cache()
{
    thread_local CachedName cache[name_cache_slots];
    return cache;
}

}  // namespace

// Makes the text of an attribute name, sharing the characters of long ones. A short name is stored
// inline; a long one is looked up in this thread's cache, then in the pool under its lock, and is
// added there if new.
Text Text::name(std::string_view s)
{
    if (s.size() <= inline_limit)
        return Text(s);
    const std::size_t hash = std::hash<std::string_view>{}(s);
    // Each hash has one slot, so two names that share it evict each other. That costs a locked
    // lookup, never a wrong result, because the whole name is compared below.
    CachedName &cached = name_cache()[hash % name_cache_slots];
    Text out;
    if (cached.data && std::string_view(cached.data, cached.size) == s) {
        out.set_out_of_line(cached.data, cached.size, pool_mark);
        return out;
    }
    NamePool &pool = name_pool();
    {
        const std::lock_guard<std::mutex> hold(pool.lock);
        auto found = pool.names.find(s);
        if (found == pool.names.end()) {
            // A new name that would take the pool past its limit becomes an ordinary heap text,
            // owned by the caller's Text. Names already pooled are still shared.
            if (pool.bytes + s.size() + 1 > pool_limit)
                return Text(s);
            char *p = new char[s.size() + 1];
            std::memcpy(p, s.data(), s.size());
            p[s.size()] = '\0';
            found = pool.names.insert(std::string_view(p, s.size())).first;
            pool.bytes += s.size() + 1;
        }
        // Pointer and size are copied out while the lock is held: another thread's insert may
        // rehash the set and invalidate found, but the characters stay where they are.
        cached = {found->data(), found->size()};
    }
    out.set_out_of_line(cached.data, cached.size, pool_mark);
    return out;
}

Text &Text::operator=(const Text &other)
{
    // The copy is complete before this text is touched, so a failed allocation leaves the old
    // contents in place.
    if (this != &other)
        *this = Text(other);
    return *this;
}

Text &Text::operator=(Text &&other) noexcept
{
    if (this != &other) {
        release();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        // Both objects now hold the same pointer if the text was on the heap. Making other an
        // empty inline text leaves one owner, so the characters are deleted once.
        other.set_inline_size(0);
    }
    return *this;
}

std::ostream &operator<<(std::ostream &os, const Text &t) { return os << t.view(); }

// --- Value -------------------------------------------------------------------

static_assert(sizeof(Value) <= 24, "a value is a tag and the largest member, a Text");

// A default value is an empty text. The factories below start from one, which is why text() sets
// no type.
Value::Value() : string_() {}

Value Value::integer(int v)
{
    Value out;
    // Ends the empty Text before another member of the union takes over its storage.
    out.destroy();
    out.type_ = Type::integer;
    out.integer_ = v;
    return out;
}

Value Value::real(double v)
{
    Value out;
    out.destroy();
    out.type_ = Type::real;
    out.real_ = v;
    return out;
}

Value Value::text(Text v)
{
    Value out;
    out.string_ = std::move(v);
    return out;
}

Value Value::symbol(Text v)
{
    Value out;
    // A symbol uses the same union member as a text, so only the tag changes.
    out.type_ = Type::symbol;
    out.string_ = std::move(v);
    return out;
}

Value Value::table(Table t)
{
    Table *copy = new Table(std::move(t));
    Value out;
    out.destroy();
    out.type_ = Type::table;
    out.table_ = copy;
    return out;
}

// Ends whichever member is live and leaves the integer 0, so a second call, such as the
// destructor's, frees nothing twice.
void Value::destroy() noexcept
{
    if (type_ == Type::text || type_ == Type::symbol)
        string_.~Text();
    else if (type_ == Type::table)
        delete table_;
    type_ = Type::integer;
    integer_ = 0;
}

void Value::copy_table(const Value &other) { table_ = new Table(*other.table_); }

Value &Value::operator=(const Value &other)
{
    // Copy first: other may live inside this value's own table.
    Value copy(other);
    *this = std::move(copy);
    return *this;
}

// Accessors never convert: asking a real for an integer throws, so callers check type() first.
int Value::as_integer() const
{
    if (type_ != Type::integer)
        throw std::logic_error(std::string("velk::Value: an integer was asked of a ") +
                               type_name(type_));
    return integer_;
}

double Value::as_real() const
{
    if (type_ != Type::real)
        throw std::logic_error(std::string("velk::Value: a real was asked of a ") +
                               type_name(type_));
    return real_;
}

const Text &Value::as_string() const
{
    if (type_ != Type::text && type_ != Type::symbol)
        throw std::logic_error(std::string("velk::Value: a text was asked of a ") +
                               type_name(type_));
    return string_;
}

Table &Value::as_table()
{
    if (type_ != Type::table)
        throw std::logic_error(std::string("velk::Value: a table was asked of a ") +
                               type_name(type_));
    return *table_;
}

const Table &Value::as_table() const
{
    return const_cast<Value *>(this)->as_table();
}

bool Value::operator==(const Value &other) const
{
    if (type_ != other.type_ || unreadable_ != other.unreadable_)
        return false;
    switch (type_) {
    case Type::integer: return integer_ == other.integer_;
    case Type::real:    // by their bits: a model equals its copy, NaNs included
        // This also makes 0.0 and -0.0 unequal, although == on doubles holds them equal.
        return std::memcmp(&real_, &other.real_, sizeof real_) == 0;
    case Type::text:
    case Type::symbol:  return string_ == other.string_;
    case Type::table:   return *table_ == *other.table_;
    }
    return false;
}

// --- Row ---------------------------------------------------------------------

namespace {

std::size_t hash_name(std::string_view name)
{
    return std::hash<std::string_view>{}(name);
}

// A row's index: index_[0] the number of slots, then the slots, two bytes
// each up to narrow_slots of them and four past that, read and written
// through their bytes.
constexpr std::size_t narrow_slots = std::size_t(1) << 16;

// The index's size in words, index_[0] and the slots, for n slots.
std::size_t index_words(std::size_t n) { return 1 + (n <= narrow_slots ? (n + 1) / 2 : n); }

std::uint32_t slot_value(const std::uint32_t *index, std::size_t slot)
{
    const unsigned char *at = reinterpret_cast<const unsigned char *>(index + 1);
    if (index[0] <= narrow_slots) {
        std::uint16_t v;
        std::memcpy(&v, at + slot * sizeof v, sizeof v);
        return v;
    }
    std::uint32_t v;
    std::memcpy(&v, at + slot * sizeof v, sizeof v);
    return v;
}

void set_slot(std::uint32_t *index, std::size_t slot, std::size_t position)
{
    unsigned char *at = reinterpret_cast<unsigned char *>(index + 1);
    if (index[0] <= narrow_slots) {
        const auto v = static_cast<std::uint16_t>(position + 1);
        std::memcpy(at + slot * sizeof v, &v, sizeof v);
    } else {
        const auto v = static_cast<std::uint32_t>(position + 1);
        std::memcpy(at + slot * sizeof v, &v, sizeof v);
    }
}

}  // namespace

static_assert(sizeof(Row) <= 32, "a row is its attributes and a pointer to its index");

Row::Row(const Row &other) : items_(other.items_)
{
    if (other.index_) {
        const std::size_t n = index_words(other.slots());
        index_.reset(new std::uint32_t[n]);
        std::memcpy(index_.get(), other.index_.get(), n * sizeof(std::uint32_t));
    }
}

Row &Row::operator=(const Row &other)
{
    if (this != &other)
        *this = Row(other);
    return *this;
}

std::size_t Row::slot_of(std::string_view name) const
{
    const std::size_t mask = slots() - 1;
    std::size_t slot = hash_name(name) & mask;
    for (std::uint32_t at; (at = slot_value(index_.get(), slot)) != 0 && items_[at - 1].first != name;)
        slot = (slot + 1) & mask;
    return slot;
}

void Row::index_insert(std::size_t position)
{
    // Keep the load at most one half, so probes stay short.
    if ((items_.size()) * 2 > slots()) {
        reindex();
        return;
    }
    set_slot(index_.get(), slot_of(items_[position].first), position);
}

void Row::reindex()
{
    index_.reset();
    if (items_.size() <= direct_search_limit)
        return;
    // At most half the slots used, as index_insert keeps them: a row of
    // 250 attributes takes 1 KB of index (512 slots of two bytes).
    std::size_t slots = 16;
    while (slots < items_.size() * 2)
        slots *= 2;
    index_.reset(new std::uint32_t[index_words(slots)]());
    index_[0] = static_cast<std::uint32_t>(slots);
    for (std::size_t i = 0; i < items_.size(); ++i)
        set_slot(index_.get(), slot_of(items_[i].first), i);
}

Value *Row::find_indexed(std::string_view name)
{
    const std::uint32_t at = slot_value(index_.get(), slot_of(name));
    return at ? &items_[at - 1].second : nullptr;
}

// An existing attribute keeps its position and only its value is replaced; a new one goes to the
// end.
Value &Row::set(std::string_view name, Value value)
{
    if (Value *existing = find(name)) {
        *existing = std::move(value);
        return *existing;
    }
    return append(name, std::move(value));
}

// Both appends' work, inline in each (a load appends every attribute).
inline Value &Row::push(Text &&name, Value &&value)
{
    // Grown by a quarter, not doubled: a row loaded to its size and then
    // given one more attribute (as conversions do) keeps little slack.
    if (items_.size() == items_.capacity())
        items_.reserve(items_.size() + items_.size() / 4 + 1);
    items_.emplace_back(std::move(name), std::move(value));
    if (!index_) {
        if (items_.size() > direct_search_limit)
            reindex();
    } else {
        index_insert(items_.size() - 1);
    }
    return items_.back().second;
}

Value &Row::append(std::string_view name, Value value)
{
    return push(Text::name(name), std::move(value));
}

Value &Row::append_as(Text name, Value value)
{
    return push(std::move(name), std::move(value));
}

Row &Row::with(std::string_view name, Value value) &
{
    set(name, std::move(value));
    return *this;
}

// Chosen for temporaries, so that a row built in a chain of calls can be moved onward instead of
// copied.
Row &&Row::with(std::string_view name, Value value) &&
{
    set(name, std::move(value));
    return std::move(*this);
}

bool Row::erase(std::string_view name)
{
    // Searched directly even when there is an index, since the cost is linear anyway: later items
    // shift down, keeping their order.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first == name) {
            items_.erase(it);
            reindex();  // positions after it have moved
            return true;
        }
    }
    return false;
}

bool Row::operator==(const Row &other) const
{
    // Order counts: the same attributes in another order make a different row. The index is left
    // out because it is derived from the items.
    return items_ == other.items_;
}

// --- TableRow ----------------------------------------------------------------

std::uint32_t *TableRow::missing_mark() noexcept
{
    // Only its address is used.
    static std::uint32_t mark[1];
    // The address is neither null nor that of an allocated index, so it can be told apart from
    // both.
    return mark;
}

// --- Table -------------------------------------------------------------------

Table &Table::add(Row row) &
{
    rows.emplace_back(std::move(row));
    return *this;
}

Table &&Table::add(Row row) &&
{
    rows.emplace_back(std::move(row));
    return std::move(*this);
}

// A missing row still takes a position, so later rows keep their numbers. child_count() includes
// it, and child_get() gives the invalid handle for it.
Table &Table::add_missing() &
{
    rows.emplace_back(std::nullopt);
    return *this;
}

Table &&Table::add_missing() &&
{
    rows.emplace_back(std::nullopt);
    return std::move(*this);
}

bool Table::operator==(const Table &other) const
{
    return kind == other.kind && count_unreadable == other.count_unreadable &&
           rows == other.rows;
}

}  // namespace velk
