// SPDX-License-Identifier: MIT
// vocabulary.cpp - the model builder and its three sources of answers.
#include "vocabulary.hpp"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace igrp_abi {

using velk::Row;
using velk::Table;
using velk::Value;

// Joins the steps with dots and prints the row index of all but the last step, whose own index
// says nothing about where it lies. Steps ("IGRP Parameters", 0) and ("Timers", -1) give "target:
// IGRP Parameters [0].Timers".
std::string Trail::str() const
{
    std::string out = source ? "source: " : "target: ";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (i)
            out += ".";
        out += steps[i].first;
        if (i + 1 < steps.size())
            out += " [" + std::to_string(steps[i].second) + "]";
    }
    return out;
}

// --- the byte encoding ---------------------------------------------------
//
// same_object, tag_is_symbol: one byte, its low bit.
// table_process: one byte modulo 5.
// presence: one byte modulo 8: 0 absent, 1 unreadable, the rest present.
// table: one byte (low 7 bits modulo 5: rows; high bit: count unreadable),
//   one byte (low 5 bits: missing rows).
// kind: one byte modulo 5.
// integer: one byte; odd: 4 bytes little-endian follow; even: a special
//   value by the byte's upper bits.  real likewise with 8 bytes.
// text: one byte modulo 4: 0 a word of the dictionary (one byte), 1 a
//   literal (length byte and bytes), 2 a pattern repeated to a length (two
//   bytes of length modulo 2048, then a literal), 3 empty.

namespace {

// A value's position is part of the encoding: 30 stands at index 6 and is written as byte 12.
// Reordering or inserting entries changes what recorded bytes decode to.
const int special_integers[] = {0, 1, -1, -5, 2, 3, 30, 100, INT_MAX, INT_MIN, 7, 1000000};

const double special_reals[] = {
    0.0, 30.0, 2.5, -0.0, 1e308, -1e308,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min(),
    0.005, 0.015, 123456.789, -2.5, 1e20, std::numeric_limits<double>::max(),
};

// Recorded by index in one byte, so the order matters here too. The empty word can be decoded from
// index 0, but Recorder writes an empty text as the single byte 3.
const char *const words[] = {
    "", "0", "00", " 0", "0 ", "-5", "Enabled", "Disabled", "ospf-7",
    "constant (30.00)", "%s %d %n %.2f", "IGRP Parameters", "r1", "igrp_router",
    "Process Tag", "route-map 10",
};

constexpr int n_words = sizeof words / sizeof words[0];
// The largest length that survives the decoder's modulo 2048; Recorder::text cuts longer texts to
// it before writing their length.
constexpr std::size_t max_text = 2047;

// Compares bytes, not values: with == a -0.0 would be found as 0.0 and lose its sign, and a NaN
// would never be found.
template <class T, int N>
int index_of(const T (&table)[N], const T &v)
{
    for (int i = 0; i < N; ++i)
        if (std::memcmp(&table[i], &v, sizeof v) == 0)
            return i;
    return -1;
}

// A number (integer, real) as the encoding has it, its bytes taken one at
// a time from next: Bits is the unsigned type of the number's size.
template <class Bits, class T, int N, class Next>
T decode_number(const T (&specials)[N], Next next)
{
    std::uint8_t b = next();
    // An even byte takes no further input. Byte 12 gives index 6, and the modulo keeps large bytes
    // inside the table.
    if (!(b & 1))
        return specials[(b >> 1) % N];
    Bits u = 0;
    // Assembled by shifts, lowest byte first, so the encoding does not depend on the byte order of
    // the machine.
    for (std::size_t i = 0; i < sizeof u; ++i)
        u |= Bits(next()) << (8 * i);
    T v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// The bytes that decode_number decodes to v.
template <class Bits, class T, int N>
void encode_number(std::vector<std::uint8_t> &bytes, T v, const T (&specials)[N])
{
    // The table comes first, as a special value costs one byte. The integer 5 is not in it and
    // becomes 1, 5, 0, 0, 0.
    int special = index_of(specials, v);
    if (special >= 0) {
        bytes.push_back(std::uint8_t(special << 1));
        return;
    }
    Bits u;
    std::memcpy(&u, &v, sizeof u);
    bytes.push_back(1);
    for (std::size_t i = 0; i < sizeof u; ++i)
        bytes.push_back(std::uint8_t(u >> (8 * i)));
}

}  // namespace

// Past the end of the input every byte reads as 0, so input of any length decodes to a complete
// model. A presence read there is absent, and the rest of the model stays empty.
std::uint8_t ByteChoices::byte() { return at_ < size_ ? data_[at_++] : 0; }

bool ByteChoices::same_object() { return byte() & 1; }
int ByteChoices::table_process() { return byte() % 5; }

Presence ByteChoices::presence(const Trail &)
{
    // Six of the eight residues mean present, which favours models with content over empty ones.
    std::uint8_t b = byte() % 8;
    return b == 0 ? Presence::absent : b == 1 ? Presence::unreadable : Presence::present;
}

TableShape ByteChoices::table(const Trail &)
{
    TableShape s;
    std::uint8_t b = byte();
    // Bit 7 is kept apart from the row count: 0x83 means three rows and an unreadable count.
    s.rows = (b & 0x7f) % (max_rows + 1);
    s.count_unreadable = b & 0x80;
    s.missing = byte() & 0x1f;
    return s;
}

// The residue is cast directly, so the numeric values of ValueKind are part of the encoding.
ValueKind ByteChoices::kind(const Trail &) { return static_cast<ValueKind>(byte() % 5); }
bool ByteChoices::tag_is_symbol(const Trail &) { return !(byte() & 1); }

int ByteChoices::integer(const Trail &)
{
    return decode_number<std::uint32_t>(special_integers, [this] { return byte(); });
}

double ByteChoices::real(const Trail &)
{
    return decode_number<std::uint64_t>(special_reals, [this] { return byte(); });
}

std::string ByteChoices::text(const Trail &)
{
    auto literal = [this] {
        std::string s;
        // Stops at the end of the input as well, so a length byte larger than what is left gives a
        // shorter text, not one padded with zero bytes.
        for (int n = byte(); n > 0 && at_ < size_; --n)
            s += char(byte());
        return s;
    };
    switch (byte() % 4) {
    case 0:
        return words[byte() % n_words];
    case 1:
        return literal();
    case 2: {
        std::size_t length = byte();
        // Low byte first: 0x2c then 0x01 is 300.
        length = (length | std::size_t(byte()) << 8) % (max_text + 1);
        std::string pattern = literal();
        // An empty pattern would never grow the string, and the loop below would not end.
        if (pattern.empty())
            pattern = "x";
        std::string s;
        while (s.size() < length)
            s += pattern;
        // Cuts the last repetition when the length is no multiple of the pattern.
        s.resize(length);
        return s;
    }
    default:
        return "";
    }
}

bool Recorder::same_object()
{
    bool v = inner_.same_object();
    bytes_.push_back(v);
    return v;
}

int Recorder::table_process()
{
    int v = inner_.table_process();
    // Writes and returns the same reduced value, so the model being built agrees with what the
    // byte decodes to.
    bytes_.push_back(std::uint8_t(v % 5));
    return v % 5;
}

Presence Recorder::presence(const Trail &at)
{
    Presence v = inner_.presence(at);
    // One fixed byte per answer: a presence decoded from 7 is recorded as 2. Recorded bytes can
    // therefore differ from the input they came from, yet decode to the same answers.
    bytes_.push_back(v == Presence::absent ? 0 : v == Presence::unreadable ? 1 : 2);
    return v;
}

TableShape Recorder::table(const Trail &at)
{
    TableShape v = inner_.table(at);
    // The shape is limited before it is written and returned, since the builder must see what the
    // bytes will give. More rows would be changed by the decoder's modulo.
    if (v.rows > max_rows)
        v.rows = max_rows;
    v.missing &= 0x1f;
    bytes_.push_back(std::uint8_t(v.rows | (v.count_unreadable ? 0x80 : 0)));
    bytes_.push_back(std::uint8_t(v.missing));
    return v;
}

ValueKind Recorder::kind(const Trail &at)
{
    ValueKind v = inner_.kind(at);
    bytes_.push_back(std::uint8_t(v));
    return v;
}

bool Recorder::tag_is_symbol(const Trail &at)
{
    bool v = inner_.tag_is_symbol(at);
    bytes_.push_back(v ? 0 : 1);
    return v;
}

int Recorder::integer(const Trail &at)
{
    int v = inner_.integer(at);
    encode_number<std::uint32_t>(bytes_, v, special_integers);
    return v;
}

double Recorder::real(const Trail &at)
{
    double v = inner_.real(at);
    encode_number<std::uint64_t>(bytes_, v, special_reals);
    return v;
}

std::string Recorder::text(const Trail &at)
{
    std::string v = inner_.text(at);
    if (v.empty()) {
        bytes_.push_back(3);
        return v;
    }
    // Tried before the literal form, so a dictionary word has one recorded form.
    for (int i = 0; i < n_words; ++i)
        if (v == words[i]) {
            bytes_.push_back(0);
            bytes_.push_back(std::uint8_t(i));
            return v;
        }
    // A literal's length must fit its one length byte.
    if (v.size() <= 255) {
        bytes_.push_back(1);
        bytes_.push_back(std::uint8_t(v.size()));
        bytes_.insert(bytes_.end(), v.begin(), v.end());
        return v;
    }
    // A long text: the shortest period that repeats it; a text with none
    // short enough keeps its first 255 characters as the pattern.
    if (v.size() > max_text)
        v.resize(max_text);
    // A period p fits when the text from p on equals its own beginning. For 300 characters of
    // "abab..." 1 fails and 2 fits, which records 2, 44, 1, 2, 'a', 'b'.
    std::size_t period = 1;
    while (period < 255 && v.compare(period, std::string::npos, v, 0, v.size() - period) != 0)
        ++period;
    std::string pattern = v.substr(0, period);
    bytes_.push_back(2);
    bytes_.push_back(std::uint8_t(v.size()));
    bytes_.push_back(std::uint8_t(v.size() >> 8));
    bytes_.push_back(std::uint8_t(pattern.size()));
    bytes_.insert(bytes_.end(), pattern.begin(), pattern.end());
    // Repeats the pattern as ByteChoices::text does and returns that, not the text given. The two
    // differ when no period below 255 fits, and the model must hold what the bytes decode to.
    std::string decoded;
    while (decoded.size() < v.size())
        decoded += pattern;
    decoded.resize(v.size());
    return decoded;
}

// --- answers read off a model ----------------------------------------------

const Value *ModelChoices::find(const Trail &at) const
{
    // Follows the trail down from the object's row. A step before the last must name a table, and
    // its index picks the row to go on in; the last step's value is returned whatever its type.
    const Row *row = &host_.attributes(at.source ? source_ : target_);
    for (std::size_t i = 0; i < at.steps.size(); ++i) {
        const Value *v = row->find(at.steps[i].first);
        if (!v || i + 1 == at.steps.size())
            return v;
        if (!v->is_table())
            return nullptr;
        const Table &t = v->as_table();
        // An index of -1, a step with no row chosen, becomes a huge unsigned number and fails the
        // range test below.
        std::size_t r = std::size_t(at.steps[i].second);
        if (r >= t.rows.size() || !t.rows[r])
            return nullptr;
        row = &*t.rows[r];
    }
    return nullptr;
}

Presence ModelChoices::presence(const Trail &at)
{
    const Value *v = find(at);
    return !v ? Presence::absent : v->unreadable() ? Presence::unreadable : Presence::present;
}

TableShape ModelChoices::table(const Trail &at)
{
    TableShape s;
    const Value *v = find(at);
    if (!v || !v->is_table())
        return s;
    const Table &t = v->as_table();
    // Rows past max_rows are left out of the answer, so a larger table is rebuilt from its first
    // rows.
    s.rows = int(std::min<std::size_t>(t.rows.size(), max_rows));
    // Bit i stands for row i: three rows with the second one missing give the mask 2.
    for (int i = 0; i < s.rows; ++i)
        if (!t.rows[std::size_t(i)])
            s.missing |= 1u << i;
    s.count_unreadable = t.count_unreadable;
    return s;
}

ValueKind ModelChoices::kind(const Trail &at)
{
    const Value *v = find(at);
    // With no value here the answer is text, the same as the default case.
    switch (v ? v->type() : velk::Type::text) {
    case velk::Type::integer: return ValueKind::integer;
    case velk::Type::real: return ValueKind::real;
    case velk::Type::symbol: return ValueKind::symbol;
    case velk::Type::table: return ValueKind::table;
    default: return ValueKind::text;
    }
}

bool ModelChoices::tag_is_symbol(const Trail &at)
{
    const Value *v = find(at);
    // Anything but an integer counts as a symbol, so a tag held as text is rebuilt as a symbol
    // with the same string; text() below reads both types.
    return !v || v->type() != velk::Type::integer;
}

int ModelChoices::integer(const Trail &at)
{
    const Value *v = find(at);
    return v && v->type() == velk::Type::integer ? v->as_integer() : 0;
}

double ModelChoices::real(const Trail &at)
{
    const Value *v = find(at);
    return v && v->type() == velk::Type::real ? v->as_real() : 0.0;
}

std::string ModelChoices::text(const Trail &at)
{
    const Value *v = find(at);
    return v && (v->type() == velk::Type::text || v->type() == velk::Type::symbol) ? v->as_string()
                                                                                 : "";
}

// --- the builder -------------------------------------------------------------

namespace {

// Asks its questions in a fixed order that depends on nothing but earlier answers. That order is
// the byte format: ByteChoices and Recorder agree because both are driven from here, so moving or
// adding an attribute changes the meaning of existing seeds.
class Builder {
public:
    explicit Builder(Choices &c) : c_(c) {}

    velk::ObjectId object(velk::Host &host, bool source)
    {
        trail_ = Trail{source, {}};
        Presence name_p = ask("name"), model_p;
        // Asked even when the name is absent, because add_object takes both strings. The presence
        // is applied afterwards by mark().
        std::string name = c_.text(trail_);
        pop();
        model_p = ask("model");
        std::string model = c_.text(trail_);
        pop();
        velk::ObjectId id = host.add_object(name, model);
        Row &row = host.attributes(id);
        mark(row, "name", name_p);
        mark(row, "model", model_p);

        attribute(row, "IP Routing Parameters", [&] { return Value::text(c_.text(trail_)); });
        attribute(row, "IGRP Parameters", [&] { return table(31, &Builder::igrp_row); });
        attribute(row, "IGRP Start Time", [&] { return Value::real(c_.real(trail_)); });
        for (const char *old : {"IGRP Update Stop Time", "IGRP Metric Variance", "IGRP Hold-time Period",
                                "IGRP Invalid Timer", "IGRP Update Interval", "IGRP Flush Timer",
                                "IGRP Process Mode"})
            attribute(row, old, [&] { return any(); });
        return id;
    }

private:
    using RowFn = void (Builder::*)(Row &);

    Presence ask(const char *name)
    {
        // The step stays on the trail so that questions about the content name the same place; the
        // caller must pop() it. The index is -1 until table() enters a row.
        trail_.steps.emplace_back(name, -1);
        return c_.presence(trail_);
    }
    void pop() { trail_.steps.pop_back(); }

    // Erases or marks what add_object put into the row; the unreadable case needs the attribute to
    // be there already, as find() is dereferenced.
    static void mark(Row &row, const char *name, Presence p)
    {
        if (p == Presence::absent)
            row.erase(name);
        else if (p == Presence::unreadable)
            row.find(name)->set_unreadable();
    }

    template <class Make>
    void attribute(Row &row, const char *name, Make make)
    {
        Presence p = ask(name);
        if (p != Presence::absent) {
            // An unreadable value is still built in full, so its content is asked for and recorded
            // like that of a readable one. An absent one asks nothing more.
            Value v = make();
            if (p == Presence::unreadable)
                v.set_unreadable();
            row.set(name, std::move(v));
        }
        pop();
    }

    Value table(int kind, RowFn fill)
    {
        TableShape shape = c_.table(trail_);
        Table t(kind);
        for (int i = 0; i < shape.rows; ++i) {
            // A missing row keeps its place in the table but asks no questions, so it takes no
            // bytes beyond its bit in the mask.
            if (shape.missing & (1u << i)) {
                t.add_missing();
                continue;
            }
            // Nested attributes pop their own steps, so back() is this table's step again in each
            // round, and trails below it carry the row index.
            trail_.steps.back().second = i;
            Row r;
            (this->*fill)(r);
            t.add(std::move(r));
        }
        trail_.steps.back().second = -1;
        t.set_count_unreadable(shape.count_unreadable);
        return Value::table(std::move(t));
    }

    // A value that the conversions only copy, of any type.
    Value any()
    {
        switch (c_.kind(trail_)) {
        case ValueKind::integer: return Value::integer(c_.integer(trail_));
        case ValueKind::real: return Value::real(c_.real(trail_));
        case ValueKind::text: return Value::text(c_.text(trail_));
        case ValueKind::symbol: return Value::symbol(c_.text(trail_));
        // The rows of this table hold a plain integer and not any(), which ends the nesting after
        // one level.
        default: return table(31, &Builder::value_row);
        }
    }

    void value_row(Row &row)
    {
        attribute(row, "Value", [&] { return Value::integer(c_.integer(trail_)); });
    }

    // A row of "IGRP Parameters": the regrouped settings and the processes.
    void igrp_row(Row &row)
    {
        for (const char *name : {"Redistribution", "Start Time", "Stop Time", "Variance"})
            attribute(row, name, [&] { return any(); });
        attribute(row, "Timers", [&] { return table(31, &Builder::timers_row); });
        attribute(row, "Interface Information", [&] { return table(31, &Builder::interface_row); });
        attribute(row, "Processes", [&] { return table(31, &Builder::process_row); });
    }

    void timers_row(Row &row)
    {
        for (const char *name : {"Holddown Value", "Timeout Value", "Update Interval", "Flush Value"})
            attribute(row, name, [&] { return any(); });
    }

    void interface_row(Row &row)
    {
        attribute(row, "Silent Mode", [&] { return any(); });
    }

    void process_row(Row &row)
    {
        attribute(row, "Process Parameters", [&] { return table(31, &Builder::parameters_row); });
    }

    void parameters_row(Row &row)
    {
        attribute(row, "Redistribution", [&] { return table(31, &Builder::redistribution_row); });
    }

    void redistribution_row(Row &row)
    {
        attribute(row, "Routing Protocols", [&] { return table(31, &Builder::protocols_row); });
    }

    void protocols_row(Row &row)
    {
        for (const char *name : {"Directly Connected", "Static", "BGP", "IGRP", "EIGRP", "IS-IS", "RIP"})
            attribute(row, name, [&] { return table(31, &Builder::route_map_row); });
        // Unlike the protocols above, its rows also carry a process tag.
        attribute(row, "OSPF", [&] { return table(0, &Builder::ospf_row); });
    }

    void route_map_row(Row &row)
    {
        attribute(row, "Route Map", [&] { return any(); });
    }

    void ospf_row(Row &row)
    {
        attribute(row, "Route Map", [&] { return any(); });
        attribute(row, "Process Tag", [&] {
            // The first answer decides which question follows, so text and integer are never both
            // asked for one tag.
            return c_.tag_is_symbol(trail_) ? Value::symbol(c_.text(trail_))
                                            : Value::integer(c_.integer(trail_));
        });
    }

    Choices &c_;
    // Where the builder stands now; shared by the nested row functions and passed with the
    // questions about attributes.
    Trail trail_;
};

}  // namespace

// Asks the two scenario answers first, then the target, then the source. When both are one object
// the source's questions are skipped and its id is the target's, so a recording holds one object's
// bytes.
Scenario build_model(velk::Host &host, Choices &choices)
{
    Scenario s;
    s.same = choices.same_object();
    s.table_process = choices.table_process();
    Builder b(choices);
    s.target = b.object(host, false);
    s.source = s.same ? s.target : b.object(host, true);
    return s;
}

}  // namespace igrp_abi
