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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velk {

enum class Type : unsigned char { integer, real, text, symbol, table };

const char *type_name(Type type);  // "integer", "real", "text", ...

class Table;

class Value {
public:
    Value();  // an empty text
    static Value integer(int v);
    static Value real(double v);
    static Value text(std::string v);
    static Value symbol(std::string v);
    static Value table(Table t);

    Value(const Value &other);
    Value(Value &&other) noexcept;
    Value &operator=(const Value &other);
    Value &operator=(Value &&other) noexcept;
    ~Value();

    Type type() const { return type_; }
    bool is_table() const { return type_ == Type::table; }

    int as_integer() const;            // integer only
    double as_real() const;            // real only
    const std::string &as_string() const;  // text or symbol
    Table &as_table();                 // table only
    const Table &as_table() const;

    bool unreadable() const { return unreadable_; }
    Value &set_unreadable(bool on = true) { unreadable_ = on; return *this; }

    // Same type, same content, same fault marks; tables compared deeply.
    bool operator==(const Value &other) const;
    bool operator!=(const Value &other) const { return !(*this == other); }

private:
    // One of the four members is alive, as type_ says (string_ for texts
    // and symbols): a value takes 40 bytes, and a model holds millions.
    void destroy() noexcept;
    void take(Value &other) noexcept;  // moves other's content into *this, unset

    Type type_ = Type::text;
    bool unreadable_ = false;
    union {
        int integer_;
        double real_;
        Table *table_;  // owned
        std::string string_;
    };
};

class Row {
public:
    using Item = std::pair<std::string, Value>;

    Row() = default;
    Row(const Row &other);
    Row(Row &&other) noexcept = default;
    Row &operator=(const Row &other);
    Row &operator=(Row &&other) noexcept = default;

    Value *find(std::string_view name);
    const Value *find(std::string_view name) const;

    // Replaces the attribute in place, or appends it when the row lacks it.
    Value &set(std::string name, Value value);
    // Appends an attribute that the caller knows the row lacks (a reader
    // that has just looked for it), without looking again.
    Value &append(std::string name, Value value);
    // Builder form of set, for fixtures: Row().with("a", v).with("b", w).
    Row &with(std::string name, Value value) &;
    Row &&with(std::string name, Value value) &&;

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
    // Rows up to this many attributes are searched directly, which is
    // faster than hashing and still bounded; larger ones keep an index.
    static constexpr std::size_t direct_search_limit = 8;

    void reindex();
    void index_insert(std::size_t position);
    std::size_t slot_of(std::string_view name) const;

    std::vector<Item> items_;
    // Open-addressing hash index over items_: each slot holds a position
    // in items_ plus one, 0 for an empty slot; empty while the row is
    // small.  It names positions rather than keys, so it stays valid when
    // items_ reallocates and is copied with the row as it is.
    std::vector<std::uint32_t> index_;
};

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
    std::vector<std::optional<Row>> rows;  // nullopt: a missing row
    bool count_unreadable = false;
};

}  // namespace velk

#endif  // VELK_MODEL_HPP
