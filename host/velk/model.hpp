// SPDX-License-Identifier: MIT
// velk/model.hpp - the in-memory host's network model: typed attribute
// values, rows and tables.
//
// A Value is an integer, a real, a text, a symbol or a table.  Values have
// value semantics: copying one copies its table deeply.  A Row keeps its
// attributes in insertion order (so a model written back out keeps its
// order) and finds them by name in constant time.  A Table has a child kind
// (31 unless the model says otherwise), rows, and may hold a row as missing.
//
// Fault injection: a value can be marked unreadable (it exists, but every
// read of it or through it fails), and a table can have its row count
// marked unreadable (reading "count" of it fails).  Both marks travel with
// copies of the value.
#ifndef VELK_MODEL_HPP
#define VELK_MODEL_HPP

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velk {

enum class Type : unsigned char { integer, real, text, symbol, table };

// A model's text: an attribute's name, or a text or symbol value.  Sixteen
// bytes: up to 15 characters are held inline, longer ones in one
// allocation of their own or, for a row's attribute names (Text::name),
// shared from the process's pool of names, which is never freed.  It
// always ends in a NUL (c_str), may hold NULs before it, and converts to a
// std::string_view.  Copies are deep, except that a pooled name's copy
// shares it.
class Text {
public:
    static constexpr std::size_t inline_limit = 15;

    Text() noexcept { set_inline_size(0); }
    Text(std::string_view s) { init(s); }  // NOLINT: a name or text is written as any string
    Text(const char *s) : Text(std::string_view(s)) {}
    Text(const std::string &s) : Text(std::string_view(s)) {}
    // An inline or pooled text's copy is its bytes; only one of its own
    // allocation is allocated again.
    Text(const Text &other)
    {
        if (!other.on_heap())
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        else
            init(other.view());
    }
    // An attribute's name: as Text(s), but one of more than 15 characters
    // is taken from the process's pool of names (added to it the first
    // time), so that the rows holding it neither allocate nor free it.
    // The pool takes at most pool_limit bytes of names in all; past that,
    // a new name is allocated as any text.
    static Text name(std::string_view s);
    static constexpr std::size_t pool_limit = std::size_t(4) << 20;
    Text(Text &&other) noexcept
    {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.set_inline_size(0);
    }
    Text &operator=(const Text &other);
    Text &operator=(Text &&other) noexcept;
    ~Text() { release(); }

    const char *data() const { return out_of_line() ? heap_data() : bytes_; }
    const char *c_str() const { return data(); }
    std::size_t size() const
    {
        return out_of_line() ? heap_size() : inline_limit - static_cast<unsigned char>(bytes_[15]);
    }
    std::size_t length() const { return size(); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }  // NOLINT: read as a string
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }  // NOLINT: a copy, as a std::string

    // The std::string_view forms, for callers that read a text as a string.
    std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
    std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
    std::size_t rfind(std::string_view s, std::size_t from = std::string_view::npos) const
    {
        return view().rfind(s, from);
    }
    std::string substr(std::size_t from, std::size_t n = std::string_view::npos) const
    {
        return std::string(view().substr(from, n));
    }
    char operator[](std::size_t i) const { return data()[i]; }
    const char *begin() const { return data(); }
    const char *end() const { return data() + size(); }

    // Comparisons and concatenation as with a std::string; found only
    // where a Text takes part.
    friend bool operator==(const Text &a, const Text &b) { return a.view() == b.view(); }
    friend bool operator==(const Text &a, std::string_view b) { return a.view() == b; }
    friend bool operator==(std::string_view a, const Text &b) { return a == b.view(); }
    friend bool operator==(const Text &a, const char *b) { return a.view() == b; }
    friend bool operator==(const char *a, const Text &b) { return a == b.view(); }
    friend bool operator==(const Text &a, const std::string &b) { return a.view() == b; }
    friend bool operator==(const std::string &a, const Text &b) { return a == b.view(); }
    friend bool operator!=(const Text &a, const Text &b) { return a.view() != b.view(); }
    friend bool operator!=(const Text &a, std::string_view b) { return a.view() != b; }
    friend bool operator!=(std::string_view a, const Text &b) { return a != b.view(); }
    friend bool operator!=(const Text &a, const char *b) { return a.view() != b; }
    friend bool operator!=(const char *a, const Text &b) { return a != b.view(); }
    friend bool operator!=(const Text &a, const std::string &b) { return a.view() != b; }
    friend bool operator!=(const std::string &a, const Text &b) { return a != b.view(); }
    friend bool operator<(const Text &a, const Text &b) { return a.view() < b.view(); }
    friend std::string operator+(const std::string &a, const Text &b) { return a + b.str(); }
    friend std::string operator+(std::string &&a, const Text &b) { return std::move(a.append(b.view())); }
    friend std::string operator+(const char *a, const Text &b) { return a + b.str(); }
    friend std::string operator+(const Text &a, const std::string &b) { return a.str() + b; }
    friend std::string operator+(const Text &a, const char *b) { return a.str() + b; }
    friend std::ostream &operator<<(std::ostream &os, const Text &t);

private:
    // In bytes_[15]: an allocation of this text's own, or the pool's.
    static constexpr unsigned char heap_mark = 0x80, pool_mark = 0x81;

    bool on_heap() const { return static_cast<unsigned char>(bytes_[15]) == heap_mark; }
    bool pooled() const { return static_cast<unsigned char>(bytes_[15]) == pool_mark; }
    bool out_of_line() const { return (static_cast<unsigned char>(bytes_[15]) & 0x80) != 0; }
    // Inline: the characters, then NULs; bytes_[15] is 15 - size, so it
    // is the terminating NUL of a text of 15.
    void set_inline_size(std::size_t n) noexcept
    {
        std::memset(bytes_ + n, 0, sizeof bytes_ - n);
        bytes_[15] = static_cast<char>(inline_limit - n);
    }
    // On the heap or in the pool: the pointer in bytes 0..7, the size in
    // bytes 8..14.
    void set_out_of_line(const char *p, std::size_t n, unsigned char mark) noexcept
    {
        const std::uint64_t size = n;
        std::memcpy(bytes_, &p, sizeof p);
        std::memcpy(bytes_ + 8, &size, 7);
        bytes_[15] = static_cast<char>(mark);
    }
    char *heap_data() const
    {
        char *p;
        std::memcpy(&p, bytes_, sizeof p);
        return p;
    }
    std::size_t heap_size() const
    {
        std::uint64_t n = 0;
        std::memcpy(&n, bytes_ + 8, 7);
        return static_cast<std::size_t>(n);
    }
    // A copy of s: inline here, on the heap out of line.
    void init(std::string_view s)
    {
        if (s.size() > inline_limit) {
            init_on_heap(s);
            return;
        }
        std::memcpy(bytes_, s.data(), s.size());
        set_inline_size(s.size());
    }
    void init_on_heap(std::string_view s);
    void release() noexcept
    {
        if (on_heap())
            delete[] heap_data();
    }

    alignas(8) char bytes_[16];
};

static_assert(sizeof(Text) == 16, "a text is sixteen bytes");



const char *type_name(Type type);  // "integer", "real", "text", ...

class Table;

class Value {
public:
    Value();  // an empty text
    static Value integer(int v);
    static Value real(double v);
    static Value text(Text v);
    static Value symbol(Text v);
    static Value table(Table t);

    // A copy of a table copies it deeply (out of line); the rest are
    // copied here, a text as a Text is.
    Value(const Value &other) : type_(other.type_), unreadable_(other.unreadable_)
    {
        if (type_ == Type::table) {
            std::memset(static_cast<void *>(&string_), 0, sizeof string_);  // a move takes all 16 bytes
            copy_table(other);
        } else if (type_ == Type::text || type_ == Type::symbol) {
            new (&string_) Text(other.string_);
        } else {  // a number: all the member's bytes, as a move takes them
            std::memcpy(static_cast<void *>(&string_), static_cast<const void *>(&other.string_),
                        sizeof string_);
        }
    }
    // A move takes the value's bytes as they are (each of its members is
    // a number, a pointer it owns or a Text, none of which points into
    // itself) and leaves an empty text behind: a row that grows moves
    // its items without a call for each.
    Value(Value &&other) noexcept { relocate(other); }
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept
    {
        if (this != &other) {
            // Taken out first: other may live inside this value's own table.
            Value moved(std::move(other));
            destroy();
            relocate(moved);
        }
        return *this;
    }
    ~Value()
    {
        if (type_ == Type::table)
            destroy();
        else if (type_ != Type::integer && type_ != Type::real)
            string_.~Text();
    }

    Type type() const { return type_; }
    bool is_table() const { return type_ == Type::table; }

    int as_integer() const;            // integer only
    double as_real() const;            // real only
    const Text &as_string() const;     // text or symbol
    Table &as_table();                 // table only
    const Table &as_table() const;

    bool unreadable() const { return unreadable_; }
    Value &set_unreadable(bool on = true) { unreadable_ = on; return *this; }

    // Same type, same content, same fault marks; tables compared deeply.
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

private:
    // One of the four members is alive, as type_ says (string_ for texts
    // and symbols): a value takes 24 bytes, and a model holds millions.
    void destroy() noexcept;  // leaves the integer 0
    void copy_table(const Value &other);  // table_ made a deep copy of other's
    // Takes other's type, mark and member bytes into *this, whose member
    // is not alive; other is left an empty text.
    void relocate(Value &other) noexcept
    {
        type_ = other.type_;
        unreadable_ = other.unreadable_;
        std::memcpy(static_cast<void *>(&string_), static_cast<const void *>(&other.string_),
                    sizeof string_);
        other.type_ = Type::text;
        other.unreadable_ = false;
        new (&other.string_) Text();
    }

    Type type_ = Type::text;
    bool unreadable_ = false;
    union {
        int integer_;
        double real_;
        Table *table_;  // owned
        Text string_;
    };
};

class Row {
public:
    using Item = std::pair<Text, Value>;

    Row() = default;
    Row(const Row &other);
    Row(Row &&other) noexcept = default;
    Row &operator=(const Row &other);
    Row &operator=(Row &&other) noexcept = default;

    // A small row is searched here, in the caller's code; a row with an
    // index through it.
    Value *find(std::string_view name)
    {
        if (index_)
            return find_indexed(name);
        for (Item &item : items_)
            if (item.first == name)
                return &item.second;
        return nullptr;
    }
    const Value *find(std::string_view name) const { return const_cast<Row *>(this)->find(name); }

    // Replaces the attribute in place, or appends it when the row lacks it.
    Value &set(std::string_view name, Value value);
    // Appends an attribute that the caller knows the row lacks (a reader
    // that has just looked for it), without looking again.
    Value &append(std::string_view name, Value value);
    // The same with the name already a Text, as Text::name gives it (a
    // pooled name's copy is its 16 bytes): for a caller that appends the
    // same name to row after row, which takes it from the pool once.
    Value &append_as(Text name, Value value);
    // Builder form of set, for fixtures: Row().with("a", v).with("b", w).
    Row &with(std::string_view name, Value value) &;
    Row &&with(std::string_view name, Value value) &&;

    bool erase(std::string_view name);
    // Room for n attributes in all, so that adding them allocates once;
    // shrink_to_fit gives back the room that was not used.
    void reserve(std::size_t n) { items_.reserve(n); }
    void shrink_to_fit() { items_.shrink_to_fit(); }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::vector<Item> &items() const { return items_; }

    // Same attributes with equal values in the same order.
    bool operator==(const Row &other) const;
    bool operator!=(const Row &other) const { return !(*this == other); }

private:
    friend class TableRow;

    Value &push(Text &&name, Value &&value);  // the appends' work

    // Rows up to this many attributes are searched directly, which is
    // faster than hashing and still bounded; larger ones keep an index.
    static constexpr std::size_t direct_search_limit = 8;

    Value *find_indexed(std::string_view name);
    void reindex();
    void index_insert(std::size_t position);
    std::size_t slot_of(std::string_view name) const;

    std::vector<Item> items_;
    // Open-addressing hash index over items_: index_[0] is the number of
    // slots, and each slot after it holds a position in items_ plus one, 0
    // for an empty slot; null while the row is small (a row is 32 bytes).
    // A slot takes two bytes while there are at most 65,536 slots (at most
    // half of them used, so a position fits), four past that.  It names
    // positions rather than keys, so it stays valid when items_
    // reallocates and is copied with the row as it is.
    std::size_t slots() const { return index_ ? index_[0] : 0; }
    std::unique_ptr<std::uint32_t[]> index_;
};

// A table's row, or its mark that the row is missing: read as a
// std::optional<Row> (has_value, *, ->, reset, = std::nullopt), but held
// in the Row's own 32 bytes, so that a table's rows lie side by side.  A
// missing row is an empty Row whose index pointer is a mark no row holds.
class TableRow {
public:
    TableRow() noexcept = default;  // an empty row
    TableRow(Row row) noexcept : row_(std::move(row)) {}  // NOLINT: a row is a table's row
    TableRow(std::nullopt_t) noexcept { mark_missing(); }  // NOLINT: as std::optional
    TableRow(const TableRow &other) : row_(other ? Row(other.row_) : Row()) { copy_mark(other); }
    // A missing row's move leaves it missing, as std::optional's does.
    TableRow(TableRow &&other) noexcept
    {
        if (other)
            row_ = std::move(other.row_);
        else
            mark_missing();
    }
    TableRow &operator=(const TableRow &other)
    {
        if (this != &other)
            *this = TableRow(other);
        return *this;
    }
    TableRow &operator=(TableRow &&other) noexcept
    {
        if (this != &other) {
            if (other)
                emplace(std::move(other.row_));
            else
                reset();
        }
        return *this;
    }
    TableRow &operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    ~TableRow() { unmark(); }

    bool has_value() const noexcept { return row_.index_.get() != missing_mark(); }
    explicit operator bool() const noexcept { return has_value(); }
    // The row; it must be there, as with std::optional.
    Row &operator*() noexcept { return row_; }
    const Row &operator*() const noexcept { return row_; }
    Row *operator->() noexcept { return &row_; }
    const Row *operator->() const noexcept { return &row_; }
    Row &emplace(Row row = Row()) noexcept
    {
        unmark();
        row_ = std::move(row);
        return row_;
    }
    void reset() noexcept
    {
        unmark();
        row_ = Row();
        mark_missing();
    }

    // Both missing, or both there with equal rows.
    bool operator==(const TableRow &other) const
    {
        return has_value() == other.has_value() && (!has_value() || row_ == other.row_);
    }
    bool operator!=(const TableRow &other) const { return !(*this == other); }

private:
    // The mark's storage is never read or written, nor freed: unmark takes
    // it back out of the index pointer before the row lets it go.
    static std::uint32_t *missing_mark() noexcept;
    void mark_missing() noexcept { row_.index_.reset(missing_mark()); }
    void unmark() noexcept
    {
        if (!has_value())
            (void)row_.index_.release();
    }
    void copy_mark(const TableRow &other) noexcept
    {
        if (!other)
            mark_missing();
    }

    Row row_;
};

static_assert(sizeof(TableRow) == sizeof(Row), "a table's row, or its absence, takes a row's room");

class Table {
public:
    static constexpr int default_kind = 31;

    explicit Table(int kind = default_kind) : kind(kind) {}

    Table &add(Row row) &;          // appends a row
    Table &&add(Row row) &&;
    Table &add_missing() &;         // appends a row held as missing
    Table &&add_missing() &&;
    Table &set_count_unreadable(bool on = true) { count_unreadable = on; return *this; }

    bool operator==(const Table &other) const;
    bool operator!=(const Table &other) const { return !(*this == other); }

    int kind;
    std::vector<TableRow> rows;  // std::nullopt: a missing row
    bool count_unreadable = false;
};

}  // namespace velk

#endif  // VELK_MODEL_HPP
