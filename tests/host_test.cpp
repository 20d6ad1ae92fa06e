// SPDX-License-Identifier: MIT
// host_test.cpp - the in-memory host: model, paths, reads and writes, copy
// semantics, the ledger, warnings and the trace.
#include "host_fixture.hpp"
#include "igrp_model.hpp"

#include "host_interface.h"
#include "src/state.hpp"  // the handle encoding, for the asserted invariants
#include "velk/host.hpp"
#include "velk/messages.hpp"
#include "velk/model.hpp"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using velk::Host;
using velk::ObjectId;
using velk::Row;
using velk::Table;
using velk::Type;
using velk::Value;
using velk::Violation;

namespace {

bool same(const Zel_Obj &a, const Zel_Obj &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A router whose attributes cover every shape the paths can meet.
//
//   "IGRP Parameters"  two rows:
//       row 0: "Processes" (rows: {Process Tag 10, Name p0}, missing,
//              {Process Tag symbol 20}), "Redistribution" symbol Disabled,
//              "Timers" (one row: Flush Value 1)
//       row 1: "Processes" (one row: Process Tag 11)
//   "OSPF"             kind 0, rows {Process Tag 3}, {Process Tag 4}
//   "Hidden", "Hidden Table": marked unreadable
//   "Uncounted":       a table whose count is marked unreadable
//   "Empty":           no rows;  "Gap": row 0 missing, row 1 {X 2}
//   "Odd[0]":          an attribute whose name merely looks indexed
//   "Spaced ":         a table whose name ends in a space
//   "Br [a]":          a table whose name holds a bracket; row 1 {X 7}
class RouterTest : public HostTest {
protected:
    RouterTest()
    {
        id = host.add_object("R1", "igrp_router");
        Row &a = host.attributes(id);
        a.set("Plain Int", Value::integer(5));
        a.set("Plain Real", Value::real(2.5));
        a.set("Plain Text", Value::text("hello"));
        a.set("Plain Symbol", Value::symbol("Enabled"));

        Table processes0 =
            Table()
                .add(Row().with("Process Tag", Value::integer(10)).with("Name", Value::text("p0")))
                .add_missing()
                .add(Row().with("Process Tag", Value::symbol("20")));
        Table timers = Table().add(Row().with("Flush Value", Value::integer(1)));
        Table params =
            Table()
                .add(Row()
                         .with("Processes", Value::table(processes0))
                         .with("Redistribution", Value::symbol("Disabled"))
                         .with("Timers", Value::table(timers)))
                .add(Row().with("Processes",
                                Value::table(Table().add(
                                    Row().with("Process Tag", Value::integer(11))))));
        a.set("IGRP Parameters", Value::table(params));
        a.set("OSPF", Value::table(Table(0)
                                       .add(Row().with("Process Tag", Value::integer(3)))
                                       .add(Row().with("Process Tag", Value::integer(4)))));
        a.set("Hidden", Value::integer(9).set_unreadable());
        a.set("Hidden Table",
              Value::table(Table().add(Row().with("X", Value::integer(1)))).set_unreadable());
        a.set("Uncounted",
              Value::table(Table().add(Row().with("X", Value::integer(1))).set_count_unreadable()));
        a.set("Empty", Value::table(Table()));
        a.set("Gap", Value::table(Table().add_missing().add(Row().with("X", Value::integer(2)))));
        a.set("Odd[0]", Value::integer(1));
        a.set("Spaced ", Value::table(Table().add(Row().with("X", Value::integer(3)))));
        a.set("Br [a]", Value::table(Table().add(Row()).add(Row().with("X", Value::integer(7)))));
        obj = host.handle(id);
    }

    void TearDown() override
    {
        EXPECT_EQ(host.live_values(), 0u) << "a test left value handles alive";
        HostTest::TearDown();
    }

    // Reads a table attribute; the caller destroys the handle.
    Zel_Obj get_table(Zel_Obj from, const char *path)
    {
        Zel_Obj v{};
        EXPECT_EQ(Zel_Obj_Attr_Get(from, path, &v), 1) << path;
        return v;
    }

    ObjectId id = 0;
    Zel_Obj obj{};
};

// --- the model -----------------------------------------------------------------

TEST(RowTest, FindsEveryAttributeAcrossGrowthCopiesAndErasure)
{
    // Short names live inside the strings (no heap), so an index keyed by
    // the names' storage would dangle after a reallocation or a copy.  A
    // row of 40,000 grows past the index's two-byte slots into four-byte
    // ones.
    for (const int n : {200, 40000}) {
        SCOPED_TRACE(n);
        auto row = std::make_unique<Row>();
        for (int i = 0; i < n; ++i)
            row->set("a" + std::to_string(i), Value::integer(i));
        Row copy = *row;
        Row moved = std::move(*row);
        row.reset();

        for (const Row *r : {&copy, &moved}) {
            ASSERT_EQ(r->size(), static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i) {
                const Value *v = r->find("a" + std::to_string(i));
                ASSERT_NE(v, nullptr) << i;
                ASSERT_EQ(v->as_integer(), i);
            }
            EXPECT_EQ(r->find("a" + std::to_string(n)), nullptr);
            EXPECT_EQ(r->find(""), nullptr);
        }

        EXPECT_TRUE(copy.erase("a3"));
        EXPECT_FALSE(copy.erase("a3"));
        EXPECT_EQ(copy.find("a3"), nullptr);
        EXPECT_EQ(copy.find("a" + std::to_string(n - 1))->as_integer(), n - 1);
        EXPECT_EQ(copy.items()[3].first, "a4");  // insertion order kept
    }
}

// A row loaded to its size, then given one attribute after another, as
// a conversion does: each growth moves every item to new storage, and the
// index is made at the ninth attribute and grown past it.  After each
// attribute added, every item keeps its place, its name (inline, pooled
// and allocated alike) and its value of every kind, marks included, and
// each is found by name.
TEST(RowTest, ItemsKeepTheirNamesValuesAndOrderAsTheRowGrows)
{
    const std::string long_text(40, 'q');
    const std::string long_name = "A name longer than fifteen characters";
    std::vector<std::pair<std::string, Value>> want{
        {"Int", Value::integer(-7)},
        {"Real", Value::real(2.5)},
        {"Short Text", Value::text("fifteen chars!!")},
        {long_name, Value::text(long_text)},
        {"Symbol", Value::symbol("Enabled")},
        {"Hidden", Value::text("h").set_unreadable()},
        {"Table", Value::table(Table(0).add(Row().with("X", Value::integer(1))).add_missing().set_count_unreadable())},
    };
    Row row;
    for (const auto &[name, value] : want)
        row.append(name, value);
    row.shrink_to_fit();
    for (int i = 0; i < 40; ++i) {
        const std::string name = i % 2 ? "Added " + std::to_string(i) : long_name + " " + std::to_string(i);
        const Value value = i % 3 ? Value::text(long_text + std::to_string(i)) : Value::integer(i);
        row.append(name, value);
        want.emplace_back(name, value);
        SCOPED_TRACE(row.size());
        ASSERT_EQ(row.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(row.items()[k].first, want[k].first) << k;
            EXPECT_EQ(row.items()[k].second, want[k].second) << k;
            const Value *found = row.find(want[k].first);
            ASSERT_NE(found, nullptr) << want[k].first;
            EXPECT_EQ(found, &row.items()[k].second) << want[k].first;
        }
        EXPECT_EQ(row.find("Added"), nullptr);
    }
}

// A value moved takes its content and mark; what it leaves is an empty
// text that can be assigned and destroyed.
TEST(ValueTest, AMoveTakesTheContentAndLeavesAnEmptyText)
{
    const Value table = Value::table(Table().add(Row().with("X", Value::text(std::string(30, 'x')))));
    for (const Value &original : {Value::integer(3), Value::real(-0.0), Value::text(std::string(30, 't')),
                                  Value::symbol("s"), Value::integer(4).set_unreadable(), table}) {
        SCOPED_TRACE(velk::type_name(original.type()));
        Value from = original;
        Value to(std::move(from));
        EXPECT_EQ(to, original);
        EXPECT_EQ(from, Value());
        Value assigned = Value::text(std::string(20, 'o'));
        assigned = std::move(to);
        EXPECT_EQ(assigned, original);
        EXPECT_EQ(to, Value());
        from = original;
        EXPECT_EQ(from, original);
    }
}

TEST(RowTest, SetReplacesInPlaceAndKeepsOrder)
{
    Row row = Row().with("b", Value::integer(1)).with("a", Value::integer(2));
    row.set("b", Value::text("x"));
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row.items()[0].first, "b");
    EXPECT_EQ(row.items()[0].second, Value::text("x"));
    EXPECT_NE(row, Row().with("a", Value::integer(2)).with("b", Value::text("x")));
}

// Texts on both sides of the inline limit (15), with NULs inside: what is
// held, copied, moved and assigned is the text given, NUL-terminated.
TEST(TextTest, KeepsEveryLengthAcrossCopiesMovesAndAssignments)
{
    const std::string texts[] = {"", "a", std::string("a\0b", 3), std::string(14, 'x'), std::string(15, 'y'),
                                 std::string(16, 'z'), std::string("0123456789abcdef\0tail", 22),
                                 std::string(1000, 'w')};
    for (const std::string &a : texts) {
        for (const std::string &b : texts) {
            velk::Text t(a);
            EXPECT_EQ(t.size(), a.size());
            EXPECT_EQ(t, a);
            EXPECT_EQ(t.c_str()[a.size()], '\0');
            velk::Text copy(t);
            velk::Text other(b);
            other = copy;  // over a text of either kind
            EXPECT_EQ(other, a);
            velk::Text moved(std::move(copy));
            EXPECT_EQ(moved, a);
            EXPECT_TRUE(copy.empty());
            velk::Text target(b);
            target = std::move(moved);
            EXPECT_EQ(target, a);
            EXPECT_TRUE(moved.empty());
            EXPECT_EQ(moved.c_str()[0], '\0');
            target = target;  // itself
            EXPECT_EQ(target, a);
            EXPECT_EQ(target == velk::Text(b), a == b) << a.size() << " " << b.size();
        }
    }
}

// A row's long attribute names come from the process's pool: copies share
// the characters, which outlive every row and host that held them.  Past
// the pool's limit a new name is a text of its own.
TEST(NamePoolTest, LongNamesAreSharedAndOutliveTheirRows)
{
    const std::string long_name = "Route Map / Route Policy";
    std::optional<Host> host(std::in_place);
    const ObjectId id = host->add_object("r", "m");
    host->attributes(id).set(long_name, Value::integer(1));
    Row copy = host->attributes(id);
    const char *shared = copy.items()[2].first.data();
    EXPECT_EQ(host->attributes(id).items()[2].first.data(), shared);
    host.reset();
    EXPECT_EQ(copy.items()[2].first, long_name);
    EXPECT_EQ(copy.find(long_name)->as_integer(), 1);

    // Names until the pool is full, then one more: it is the row's own.
    const std::string filler(1000, 'f');
    for (std::size_t i = 0; i <= velk::Text::pool_limit / filler.size(); ++i)
        Row().set(filler + std::to_string(i), Value());
    const Row own = Row().with(filler + "last", Value::integer(2));
    const Row own_copy = own;
    EXPECT_NE(own_copy.items()[0].first.data(), own.items()[0].first.data());
    EXPECT_EQ(own_copy.items()[0].first, filler + "last");
    const Row old = Row().with(long_name, Value());  // still pooled
    EXPECT_EQ(old.items()[0].first.data(), shared);
}

// Threads add names to the pool and find them at once.
TEST(NamePoolTest, ThreadsShareThePool)
{
    const std::string long_name = "Route Map / Route Policy";
    std::vector<std::string> seen(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&seen, t, &long_name] {
            Row row;
            for (int i = 0; i < 100; ++i)
                row.set(long_name + " " + std::to_string(i), Value::integer(i));
            seen[t] = std::string(row.items()[99].first) + "=" +
                      std::to_string(row.find(long_name + " 7")->as_integer());
        });
    for (std::thread &t : threads)
        t.join();
    for (const std::string &s : seen)
        EXPECT_EQ(s, long_name + " 99=7");
}

TEST(ValueTest, CopiesAreDeepAndCompareMarks)
{
    Value a = Value::table(Table().add(Row().with("X", Value::integer(1))));
    Value b = a;
    b.as_table().rows[0]->set("X", Value::integer(2));
    EXPECT_EQ(a.as_table().rows[0]->find("X")->as_integer(), 1);
    EXPECT_NE(a, b);

    EXPECT_NE(Value::integer(1), Value::integer(1).set_unreadable());
    EXPECT_NE(Value::text("s"), Value::symbol("s"));
    EXPECT_NE(Value::table(Table(0)), Value::table(Table(31)));
    EXPECT_NE(Value::table(Table()), Value::table(Table().set_count_unreadable()));

    // Reals compare by their bits, so a model holding a NaN equals its copy.
    const Value nan = Value::real(std::nan(""));
    EXPECT_EQ(nan, Value(nan));
    EXPECT_NE(Value::real(0.0), Value::real(-0.0));

    // Assigning a value from inside itself.
    a = *a.as_table().rows[0]->find("X");
    EXPECT_EQ(a, Value::integer(1));
}

// A table's rows held side by side, a missing one marked in its own room:
// the mark and the rows survive every way a row is copied, moved, assigned
// and replaced (the sanitizer build sees the mark never freed).
TEST(TableRowTest, MissingAndPresentRowsSurviveCopiesMovesAndAssignments)
{
    using velk::TableRow;
    Row big;  // large enough to keep an index
    for (int i = 0; i < 12; ++i)
        big.set("A" + std::to_string(i), Value::integer(i));
    const auto holds_big = [](const TableRow &r) {
        return r.has_value() && r->size() == 12 && r->find("A11") && r->find("A11")->as_integer() == 11;
    };
    const TableRow missing(std::nullopt), present(big), empty(Row{});
    EXPECT_FALSE(missing);
    EXPECT_TRUE(holds_big(present));
    EXPECT_TRUE(empty.has_value());
    EXPECT_NE(missing, empty);  // a missing row is not an empty one
    EXPECT_EQ(missing, TableRow(std::nullopt));
    EXPECT_EQ(present, TableRow(big));

    for (const TableRow *from : {&missing, &present}) {
        const bool there = from->has_value();
        TableRow copy(*from);
        EXPECT_EQ(copy.has_value(), there);
        TableRow moved_from(*from);
        TableRow moved(std::move(moved_from));
        EXPECT_EQ(moved, *from);
        EXPECT_EQ(moved_from.has_value(), there);  // a missing row stays missing, as std::optional
        for (const TableRow *onto : {&missing, &present, &empty}) {
            TableRow assigned(*onto), move_assigned(*onto), source(*from);
            assigned = *from;
            move_assigned = std::move(source);
            EXPECT_EQ(assigned, *from);
            EXPECT_EQ(move_assigned, *from);
            EXPECT_EQ(there, holds_big(assigned));
        }
    }

    TableRow r(big);
    r = std::nullopt;
    EXPECT_FALSE(r.has_value());
    r.emplace(big);
    EXPECT_TRUE(holds_big(r));
    r.reset();
    EXPECT_FALSE(r);

    // Growth of the table moves its rows, missing ones included.
    Table t;
    for (int i = 0; i < 40; ++i)
        i % 3 ? t.add(big) : t.add_missing();
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(holds_big(t.rows[std::size_t(i)]), i % 3 != 0) << i;
    EXPECT_EQ(Table(t), t);
    EXPECT_NE(Table().add_missing(), Table().add(Row()));
}

// --- paths ---------------------------------------------------------------------

enum class Out { integer, real, text, handle };

struct PathCase {
    char from;          // 'o' the object, 'v' its "IGRP Parameters" value, 'r' row 1 of it
    const char *path;
    int exists;         // Zel_Obj_Attr_Exists, as 0 or 1
    Out as;             // what the read is expected to write
    const char *read;   // what Zel_Obj_Attr_Get gives, or "fail"
};

void PrintTo(const PathCase &c, std::ostream *os) { *os << c.from << " \"" << c.path << "\""; }

const PathCase path_cases[] = {
    // plain attributes of each type; symbols read as texts
    {'o', "Plain Int", 1, Out::integer, "5"},
    {'o', "Plain Real", 1, Out::real, "2.5"},
    {'o', "Plain Text", 1, Out::text, "hello"},
    {'o', "Plain Symbol", 1, Out::text, "Enabled"},
    {'o', "IGRP Parameters", 1, Out::handle, "table"},
    {'o', "Nope", 0, Out::integer, "fail"},
    {'o', "", 0, Out::integer, "fail"},
    {'o', "count", 0, Out::integer, "fail"},
    // rows by index, and row 0 when no index is given
    {'o', "IGRP Parameters [0].Processes [0].Process Tag", 1, Out::integer, "10"},
    {'o', "IGRP Parameters.Processes [2].Process Tag", 1, Out::text, "20"},
    {'o', "IGRP Parameters [1].Processes [0].Process Tag", 1, Out::integer, "11"},
    {'o', "IGRP Parameters.Redistribution", 1, Out::text, "Disabled"},
    {'o', "IGRP Parameters.Processes.Name", 1, Out::text, "p0"},
    {'o', "IGRP Parameters.Timers.Flush Value", 1, Out::integer, "1"},
    // counts include missing rows
    {'o', "IGRP Parameters.count", 1, Out::integer, "2"},
    {'o', "IGRP Parameters.Processes.count", 1, Out::integer, "3"},
    {'o', "IGRP Parameters [1].Processes.count", 1, Out::integer, "1"},
    {'o', "Gap.count", 1, Out::integer, "2"},
    {'o', "Empty.count", 1, Out::integer, "0"},
    {'o', "IGRP Parameters [0].count", 0, Out::integer, "fail"},  // a row has no count
    // missing rows, rows out of range, no row 0
    {'o', "IGRP Parameters.Processes [1].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes [3].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes [99999999999999999999].Process Tag", 0, Out::integer, "fail"},
    // 2^64 + 2: an index that wrapped would name row 2
    {'o', "IGRP Parameters.Processes [18446744073709551618].Process Tag", 0, Out::integer, "fail"},
    {'o', "Gap.X", 0, Out::integer, "fail"},
    {'o', "Gap [1].X", 1, Out::integer, "2"},
    {'o', "Empty.X", 0, Out::integer, "fail"},
    // exactly one space before the bracket, and digits in it
    {'o', "IGRP Parameters.Processes[0].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes  [0].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes [x].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes [2x].Process Tag", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters.Processes [].Process Tag", 0, Out::integer, "fail"},
    {'o', "Odd[0]", 1, Out::integer, "1"},
    {'o', "Odd [0]", 0, Out::integer, "fail"},
    {'o', "Spaced .X", 1, Out::integer, "3"},
    {'o', "Spaced  [0].X", 0, Out::integer, "fail"},  // two spaces: one plain name
    // the index is the last bracket: the name before it may hold one
    {'o', "Br [a] [1].X", 1, Out::integer, "7"},
    {'o', "Br [a].X", 0, Out::integer, "fail"},  // row 0 has no X
    // a path that ends on a row, goes through a plain value, or has empty names
    {'o', "IGRP Parameters.Processes [0]", 0, Out::integer, "fail"},
    {'o', "Plain Int.count", 0, Out::integer, "fail"},
    {'o', "Plain Text.X", 0, Out::integer, "fail"},
    {'o', "Plain Int [0].X", 0, Out::integer, "fail"},
    {'o', "Plain Int.", 0, Out::integer, "fail"},
    {'o', ".Plain Int", 0, Out::integer, "fail"},
    {'o', "IGRP Parameters..Redistribution", 0, Out::integer, "fail"},
    // unreadable values fail to read, of and through them, yet exist
    {'o', "Hidden", 1, Out::integer, "fail"},
    {'o', "Hidden Table", 1, Out::handle, "fail"},
    {'o', "Hidden Table.X", 1, Out::integer, "fail"},
    {'o', "Hidden Table.count", 1, Out::integer, "fail"},
    {'o', "Uncounted.count", 1, Out::integer, "fail"},
    {'o', "Uncounted.X", 1, Out::integer, "1"},
    // a table value: "count", and names looked up in its row 0
    {'v', "count", 1, Out::integer, "2"},
    {'v', "Redistribution", 1, Out::text, "Disabled"},
    {'v', "Processes.count", 1, Out::integer, "3"},
    {'v', "Processes [0].Process Tag", 1, Out::integer, "10"},
    {'v', "Timers", 1, Out::handle, "table"},
    {'v', "IGRP Parameters", 0, Out::integer, "fail"},
    {'v', "count.X", 0, Out::integer, "fail"},
    {'v', "count [0]", 0, Out::integer, "fail"},  // an indexed "count" is no count
    {'o', "IGRP Parameters.count [1]", 0, Out::integer, "fail"},
    {'v', "", 0, Out::integer, "fail"},
    // a row handle: names of that row only
    {'r', "Processes [0].Process Tag", 1, Out::integer, "11"},
    {'r', "Processes.count", 1, Out::integer, "1"},
    {'r', "count", 0, Out::integer, "fail"},
    {'r', "Redistribution", 0, Out::integer, "fail"},
};

class PathReader : public RouterTest {
protected:
    // What Zel_Obj_Attr_Get writes, as text; "fail" when it returns 0, after
    // checking that the output was left untouched.
    std::string read(Zel_Obj from, const char *path, Out as)
    {
        alignas(Zel_Obj) unsigned char out[600];
        std::memset(out, 0xAB, sizeof out);
        if (!Zel_Obj_Attr_Get(from, path, out)) {
            for (unsigned char b : out)
                if (b != 0xAB) {
                    ADD_FAILURE() << "a failed read wrote into its output";
                    break;
                }
            return "fail";
        }
        std::ostringstream text;
        switch (as) {
        case Out::integer: {
            int i;
            std::memcpy(&i, out, sizeof i);
            text << i;
            break;
        }
        case Out::real: {
            double d;
            std::memcpy(&d, out, sizeof d);
            text << d;
            break;
        }
        case Out::text:
            text << reinterpret_cast<const char *>(out);
            break;
        case Out::handle: {
            Zel_Obj v;
            std::memcpy(&v, out, sizeof v);
            EXPECT_FALSE(Zel_Obj_Invalid(v));
            Zel_Obj_Destroy(v);
            text << "table";
            break;
        }
        }
        return text.str();
    }
};

class PathTest : public PathReader, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathTest, ResolvesAsTheModelRulesSay)
{
    const PathCase &c = GetParam();
    Zel_Obj params{};
    Zel_Obj from = obj;
    if (c.from != 'o') {
        params = get_table(obj, "IGRP Parameters");
        from = c.from == 'v' ? params : Zel_Topo_Child_Get(params, 31, 1);
        ASSERT_FALSE(Zel_Obj_Invalid(from));
    }
    EXPECT_EQ(Zel_Obj_Attr_Exists(from, c.path) != 0, c.exists != 0);
    EXPECT_EQ(read(from, c.path, c.as), c.read);
    if (c.from != 'o')
        Zel_Obj_Destroy(params);
}

INSTANTIATE_TEST_SUITE_P(Cases, PathTest, ::testing::ValuesIn(path_cases));

// Within a call the host starts each path where the longest beginning it
// shares with the last one resolved from the same place led: every case,
// one after the other in both orders, each checked for existence (which
// passes unreadable values) before its read (which must not).
TEST_F(PathReader, PathsResolveTheSameOneAfterAnotherInACall)
{
    host.begin_call("paths");
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    const Zel_Obj row = Zel_Topo_Child_Get(params, 31, 1);
    const std::size_t n = sizeof path_cases / sizeof path_cases[0];
    for (int round = 0; round < 2; ++round)
        for (std::size_t k = 0; k < n; ++k) {
            const PathCase &c = path_cases[round == 0 ? k : n - 1 - k];
            const Zel_Obj from = c.from == 'o' ? obj : c.from == 'v' ? params : row;
            EXPECT_EQ(Zel_Obj_Attr_Exists(from, c.path) != 0, c.exists != 0) << c.path;
            EXPECT_EQ(read(from, c.path, c.as), c.read) << c.from << " " << c.path;
        }
    Zel_Obj_Destroy(params);
    host.end_call();
    EXPECT_TRUE(host.ledger().empty());
}

// What a call remembers of the paths it resolved never outlives the
// tables the paths went through, nor changes made beside the Zel_
// functions.
TEST_F(RouterTest, RememberedPathsFollowTheModelAsItChanges)
{
    const char *const flush = "IGRP Parameters.Timers.Flush Value";
    const char *const tag = "IGRP Parameters.Processes [0].Process Tag";
    host.begin_call("paths");
    int i = 0;

    // A table written over, from a value handle, then by a copy.
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, flush, &i), 1);
    Zel_Obj timers = get_table(obj, "IGRP Parameters.Timers");
    ASSERT_EQ(Zel_Obj_Attr_Set(timers, "Flush Value", "8"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters.Timers", &timers), 1);
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, flush, &i), 1);
    EXPECT_EQ(i, 8);
    Zel_Obj_Destroy(timers);
    ASSERT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "IGRP Parameters.Timers", obj, "Spaced "), 1);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, flush, &i), 0);
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, "IGRP Parameters.Timers.X", &i), 1);
    EXPECT_EQ(i, 3);

    // A table of a value written over from the value's handle, while a
    // path from one of its rows led into it.
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    const Zel_Obj first = Zel_Topo_Child_Get(params, 31, 0);
    Zel_Obj other = get_table(Zel_Topo_Child_Get(params, 31, 1), "Processes");
    ASSERT_EQ(Zel_Obj_Attr_Get(first, "Processes [0].Process Tag", &i), 1);
    EXPECT_EQ(i, 10);
    ASSERT_EQ(Zel_Obj_Attr_Set(params, "Processes", &other), 1);
    ASSERT_EQ(Zel_Obj_Attr_Get(first, "Processes [0].Process Tag", &i), 1);
    EXPECT_EQ(i, 11);
    ASSERT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &i), 1);

    // That value destroyed, and another table read (which may take its
    // room): a path from the new value starts from it.
    Zel_Obj_Destroy(params);
    Zel_Obj gap = get_table(obj, "Gap");
    EXPECT_EQ(Zel_Obj_Attr_Get(gap, "Processes [0].Process Tag", &i), 0);
    Zel_Obj_Destroy(gap);
    Zel_Obj_Destroy(other);

    // Changes through the C++ API: a mark, then a new table.
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, tag, &i), 1);
    host.find(id, "IGRP Parameters.Processes")->set_unreadable();
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, tag, &i), 0);
    host.attributes(id).set(
        "IGRP Parameters",
        Value::table(Table().add(Row().with(
            "Processes", Value::table(Table().add(Row().with("Process Tag", Value::integer(5))))))));
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, tag, &i), 1);
    EXPECT_EQ(i, 5);

    host.end_call();
    EXPECT_TRUE(host.ledger().empty());
}

// Each handle has paths of its own: the same path read by turns from
// handles of every kind, of the same id, rows of one value and objects
// alike but for their tags.
TEST_F(RouterTest, EachHandleRemembersItsOwnPaths)
{
    const char *const tag = "IGRP Parameters.Processes [0].Process Tag";
    const char *const row_tag = "Processes [0].Process Tag";
    host.begin_call("paths");
    int i = 0;
    Zel_Obj params = get_table(obj, "IGRP Parameters");  // value 0, as the object is 0
    const Zel_Obj rows[] = {Zel_Topo_Child_Get(params, 31, 0), Zel_Topo_Child_Get(params, 31, 1)};
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(Zel_Obj_Attr_Get(obj, tag, &i), 1);
        EXPECT_EQ(i, 10);
        EXPECT_EQ(Zel_Obj_Attr_Get(params, tag, &i), 0);
        ASSERT_EQ(Zel_Obj_Attr_Get(rows[0], row_tag, &i), 1);
        EXPECT_EQ(i, 10);
        ASSERT_EQ(Zel_Obj_Attr_Get(rows[1], row_tag, &i), 1);
        EXPECT_EQ(i, 11);
    }
    Zel_Obj_Destroy(params);

    std::vector<Zel_Obj> objects;
    for (int k = 0; k < 3; ++k) {
        const ObjectId other = host.add_object("T" + std::to_string(k), "igrp_router");
        host.attributes(other).set(
            "IGRP Parameters",
            Value::table(Table().add(Row().with(
                "Processes",
                Value::table(Table().add(Row().with("Process Tag", Value::integer(5 + k))))))));
        objects.push_back(host.handle(other));
    }
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(Zel_Obj_Attr_Get(objects[k], tag, &i), 1);
            EXPECT_EQ(i, 5 + k) << "object " << k << ", round " << round;
        }
    host.end_call();
    EXPECT_TRUE(host.ledger().empty());
}

TEST_F(RouterTest, LookupShowsTheModelWithoutCountsOrSideEffects)
{
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(10));
    EXPECT_EQ(host.lookup(id, "IGRP Parameters.Processes.count"), nullptr);
    EXPECT_EQ(host.lookup(id, "IGRP Parameters.Processes [1].Process Tag"), nullptr);
    EXPECT_EQ(host.lookup(id + 1, "name"), nullptr);
    // A path through a plain value is refused before anything takes it
    // for a table (the lookup has no guard that would hide an exception).
    EXPECT_EQ(host.lookup(id, "Plain Text.X"), nullptr);
    EXPECT_EQ(host.lookup(id, "Plain Int [0].X"), nullptr);
    // Marks do not hide values from the lookup.
    EXPECT_TRUE(at(id, "Hidden").unreadable());
    EXPECT_EQ(at(id, "Hidden Table.X"), Value::integer(1));
    EXPECT_EQ(host.live_values(), 0u);
}

TEST_F(RouterTest, ObjectsAreFoundByName)
{
    const ObjectId other = host.add_object("R2", "igrp_router_b");
    EXPECT_EQ(host.object_count(), 2u);
    EXPECT_EQ(host.find_object("R2"), other);
    EXPECT_EQ(host.find_object("R3"), std::nullopt);
    EXPECT_EQ(host.name(other), "R2");
    EXPECT_EQ(host.model(other), "igrp_router_b");
    EXPECT_EQ(host.attributes(other).items()[0].first, "name");
    EXPECT_EQ(host.attributes(other).items()[1].first, "model");
}

// The index finds each object by the name it had when added, through
// growth, keeps the first of a name, and skips an object whose "name" is no
// text.
TEST(NameIndexTest, FindsEveryNameAndKeepsTheFirst)
{
    Host host;
    std::vector<ObjectId> ids;
    for (int i = 0; i < 3000; ++i)
        ids.push_back(host.add_object("o" + std::to_string(i), "m"));
    const ObjectId twin = host.add_object("o7", "m");
    const ObjectId nameless = host.add_object("", "m");
    host.attributes(nameless).set("name", Value::integer(3));
    // A symbol for a name, and a name set again after the row's other
    // attributes, last in it.
    const ObjectId symbol = host.add_object("", "m");
    host.attributes(symbol).set("name", Value::symbol("sym"));
    const ObjectId late = host.add_object("", "m");
    host.attributes(late).set("A", Value::integer(1));
    host.attributes(late).erase("name");
    host.attributes(late).set("name", Value::text("late"));

    velk::NameIndex index(host);
    for (const ObjectId id : ids)
        EXPECT_TRUE(index.insert(id)) << id;
    EXPECT_FALSE(index.insert(twin));
    EXPECT_FALSE(index.insert(nameless));
    EXPECT_TRUE(index.insert(symbol));
    EXPECT_TRUE(index.insert(late));
    EXPECT_EQ(index.find("sym"), symbol);
    EXPECT_EQ(index.find("late"), late);
    EXPECT_FALSE(index.insert(late));
    ids.push_back(symbol);
    ids.push_back(late);
    EXPECT_EQ(index.size(), ids.size());
    for (std::size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(index.find("o" + std::to_string(i)), ids[i]) << i;
    EXPECT_EQ(index.find("o3000"), std::nullopt);
    EXPECT_EQ(index.find(""), std::nullopt);
    EXPECT_EQ(velk::NameIndex(host).find("o1"), std::nullopt);  // nothing added

    const velk::NameIndex all = velk::NameIndex::of(host);
    EXPECT_EQ(all.find("o7"), ids[7]);
    EXPECT_EQ(all.find("late"), late);
    EXPECT_EQ(all.size(), ids.size());
}

// --- child rows and kinds ----------------------------------------------------

TEST_F(RouterTest, ChildRowsFollowKindRangeAndMissingRows)
{
    Zel_Obj ospf = get_table(obj, "OSPF");
    Zel_Obj gap = get_table(obj, "Gap");
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    Zel_Obj row = Zel_Topo_Child_Get(params, 31, 0);

    EXPECT_EQ(Zel_Topo_Child_Count_Get(ospf, 0), 2);
    EXPECT_EQ(Zel_Topo_Child_Count_Get(ospf, 31), 0);
    EXPECT_FALSE(Zel_Obj_Invalid(Zel_Topo_Child_Get(ospf, 0, 1)));
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(ospf, 31, 0)));
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(ospf, 0, 2)));
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(ospf, 0, -1)));

    EXPECT_EQ(Zel_Topo_Child_Count_Get(gap, 31), 2);  // the missing row counts
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(gap, 31, 0)));
    EXPECT_FALSE(Zel_Obj_Invalid(Zel_Topo_Child_Get(gap, 31, 1)));

    // Objects and rows have no children.
    EXPECT_EQ(Zel_Topo_Child_Count_Get(obj, 31), 0);
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(obj, 31, 0)));
    EXPECT_EQ(Zel_Topo_Child_Count_Get(row, 31), 0);
    EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(row, 31, 0)));
    EXPECT_EQ(Zel_Topo_Child_Count_Get(Zel_Obj_Invalid_Get(), 31), 0);

    // A row handle names the same row each time and reads it.
    EXPECT_TRUE(same(row, Zel_Topo_Child_Get(params, 31, 0)));
    int tag = 0;
    Zel_Obj ospf1 = Zel_Topo_Child_Get(ospf, 0, 1);
    EXPECT_EQ(Zel_Obj_Attr_Get(ospf1, "Process Tag", &tag), 1);
    EXPECT_EQ(tag, 4);

    Zel_Obj_Destroy(ospf);
    Zel_Obj_Destroy(gap);
    Zel_Obj_Destroy(params);
}

// --- handles -------------------------------------------------------------------

TEST_F(RouterTest, HandlesHaveTheirShape)
{
    const Zel_Obj invalid = Zel_Obj_Invalid_Get();
    EXPECT_TRUE(velk::is_invalid_handle(invalid));
    EXPECT_NE(Zel_Obj_Invalid(invalid), 0);
    EXPECT_EQ(Zel_Obj_Invalid(obj), 0);
    EXPECT_TRUE(same(obj, host.handle(id)));

    // No byte of the first eight is zero or plain ASCII: no text matches.
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(&obj);
    for (int i = 0; i < 8; ++i)
        EXPECT_GE(bytes[i], 0x80) << i;

    Zel_Obj a = get_table(obj, "OSPF");
    Zel_Obj b = get_table(obj, "OSPF");
    EXPECT_FALSE(same(a, b));  // each read is a value of its own
    EXPECT_EQ(host.live_values(), 2u);
    Zel_Obj_Destroy(a);
    Zel_Obj_Destroy(b);
    EXPECT_EQ(host.live_values(), 0u);
}

TEST_F(RouterTest, TextStartingLikeAHandleIsReadOnlyToItsZero)
{
    // Seven of the magic bytes and the zero, in a buffer of exactly eight:
    // the sanitizers catch any read past it.
    auto text = std::make_unique<char[]>(8);
    std::memcpy(text.get(), &obj, 7);
    text[7] = '\0';
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Lookalike", text.get()), 1);
    EXPECT_EQ(at(id, "Lookalike"), Value::text(std::string(text.get(), 7)));
}

// What a handle with a right check word names is there: no call can break
// that, so it is asserted, not checked.  Broken from inside (a handle made
// for what the host never held, a value's rows changed under a row
// handle), a build with assertions stops at the first use rather than
// reading past the host's lists.
using RouterDeathTest = RouterTest;
TEST_F(RouterDeathTest, ACheckedHandleThatNamesNothingStopsTheHost)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    velk::Host::State &s = host.state();
    EXPECT_DEATH(Zel_Obj_Invalid(s.make_handle(velk::HandleKind::object, host.object_count(), 0)),
                 "names what this host holds");
    EXPECT_DEATH(Zel_Obj_Invalid(s.make_handle(velk::HandleKind::value, s.values.size(), 0)),
                 "names what this host holds");
    EXPECT_DEATH(Zel_Obj_Invalid(s.make_handle(static_cast<velk::HandleKind>(4), 0, 0)), "has a kind");

    Zel_Obj params = get_table(obj, "IGRP Parameters");
    const Zel_Obj row = Zel_Topo_Child_Get(params, 31, 1);
    EXPECT_EQ(Zel_Obj_Attr_Exists(row, "Processes"), 1);
    auto &rows = s.values.back().table->rows;
    EXPECT_DEATH((rows.pop_back(), Zel_Obj_Attr_Exists(row, "Processes")), "held by its value");
    EXPECT_DEATH((rows[1].reset(), Zel_Obj_Attr_Exists(row, "Processes")), "held by its value");
    Zel_Obj_Destroy(params);
}

// --- reads ---------------------------------------------------------------------

TEST_F(RouterTest, ReadsCutTextsAndSymbolsToTheirBuffers)
{
    host.attributes(id).set("Long Text", Value::text(std::string(600, 't')));
    host.attributes(id).set("Long Symbol", Value::symbol(std::string(1500, 's')));

    char text[600];
    std::memset(text, 'X', sizeof text);
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, "Long Text", text), 1);
    EXPECT_EQ(std::strlen(text), 511u);
    EXPECT_EQ(text[512], 'X');  // nothing past the 512 bytes

    char symbol[1100];
    std::memset(symbol, 'X', sizeof symbol);
    ASSERT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "Long Symbol", symbol), 1);
    EXPECT_EQ(std::strlen(symbol), 1023u);
    EXPECT_EQ(symbol[1024], 'X');

    std::memset(text, 'X', sizeof text);
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, "Long Symbol", text), 1);
    EXPECT_EQ(std::strlen(text), 511u);
}

TEST_F(RouterTest, SymbolGetOnlyForReadableSymbols)
{
    char text[1024];
    std::strcpy(text, "untouched");
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "Plain Text", text), 0);
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "Plain Int", text), 0);
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "Nope", text), 0);
    host.attributes(id).set("Hidden Symbol", Value::symbol("x").set_unreadable());
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "Hidden Symbol", text), 0);
    EXPECT_STREQ(text, "untouched");

    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(obj, "IGRP Parameters.Processes [2].Process Tag", text), 1);
    EXPECT_STREQ(text, "20");
}

TEST_F(RouterTest, FailedReadsLeaveEveryKindOfOutputUntouched)
{
    int i = -77;
    double d = -7.5;
    Zel_Obj h;
    std::memset(&h, 0x5C, sizeof h);
    const Zel_Obj before = h;
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, "Hidden", &i), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, "Nope", &d), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, "Hidden Table", &h), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, "Uncounted.count", &i), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(Zel_Obj_Invalid_Get(), "Plain Int", &i), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, nullptr, &i), 0);
    EXPECT_EQ(Zel_Obj_Attr_Get(obj, "Plain Int", nullptr), 0);
    EXPECT_EQ(i, -77);
    EXPECT_EQ(d, -7.5);
    EXPECT_TRUE(same(h, before));
}

// --- writes --------------------------------------------------------------------

struct SetCase {
    const char *name;
    Value before;      // the attribute before the write, or `missing`
    const char *text;  // what Zel_Obj_Attr_Set is given
    Value after;
};

void PrintTo(const SetCase &c, std::ostream *os) { *os << c.name; }

const Value missing = Value::symbol("~");

class SetTypeTest : public RouterTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTypeTest, KeepsOrChangesTheType)
{
    const SetCase &c = GetParam();
    if (c.before != missing)
        host.attributes(id).set("Target", c.before);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Target", c.text), 1);
    EXPECT_EQ(at(id, "Target"), c.after);
}

// The long text of the last case needs storage that outlives the table.
const std::string long_text(600, 'a');

INSTANTIATE_TEST_SUITE_P(
    Cases, SetTypeTest,
    ::testing::Values(
        SetCase{"IntegerStaysInteger", Value::integer(5), "42", Value::integer(42)},
        SetCase{"NegativeInteger", Value::integer(5), "-7", Value::integer(-7)},
        SetCase{"PlusSign", Value::integer(5), "+8", Value::integer(8)},
        SetCase{"IntMin", Value::integer(5), "-2147483648", Value::integer(-2147483647 - 1)},
        SetCase{"PastIntBecomesSymbol", Value::integer(5), "2147483648",
                Value::symbol("2147483648")},
        SetCase{"WordBecomesSymbol", Value::integer(5), "4x", Value::symbol("4x")},
        SetCase{"SpaceBecomesSymbol", Value::integer(5), " 4", Value::symbol(" 4")},
        SetCase{"SignAloneBecomesSymbol", Value::integer(5), "-", Value::symbol("-")},
        SetCase{"EmptyBecomesSymbol", Value::integer(5), "", Value::symbol("")},
        SetCase{"RealBecomesSymbol", Value::real(1.5), "2.5", Value::symbol("2.5")},
        SetCase{"SymbolStaysSymbol", Value::symbol("A"), "B", Value::symbol("B")},
        SetCase{"NumberIntoSymbolStaysSymbol", Value::symbol("A"), "7", Value::symbol("7")},
        SetCase{"NumberIntoRealBecomesSymbol", Value::real(1.5), "3", Value::symbol("3")},
        SetCase{"TextStaysText", Value::text("a"), "42", Value::text("42")},
        SetCase{"TableBecomesSymbol", Value::table(Table().add(Row())), "x", Value::symbol("x")},
        SetCase{"UnreadableMarkIsDropped", Value::integer(9).set_unreadable(), "3",
                Value::integer(3)},
        SetCase{"MissingIsCreatedAsText", missing, "42", Value::text("42")},
        SetCase{"TextCutAt511", Value::text(""), long_text.c_str(),
                Value::text(std::string(511, 'a'))},
        SetCase{"MissingCutAt511", missing, long_text.c_str(),
                Value::text(std::string(511, 'a'))},
        SetCase{"SymbolKeeps600", Value::symbol(""), long_text.c_str(), Value::symbol(long_text)}),
    [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

// A text write that creates an attribute gives it the type the host's
// attribute definitions give its name; nothing else looks at them.
TEST_F(RouterTest, DefinitionsGiveTheTypeATextWriteCreates)
{
    struct Created {
        const char *name;
        std::optional<velk::Type> defined;
        const char *text;
        Value after;
    };
    const Created cases[] = {
        {"Undefined", std::nullopt, "5", Value::text("5")},
        {"As Symbol", velk::Type::symbol, "5", Value::symbol("5")},
        {"As Integer", velk::Type::integer, "-7", Value::integer(-7)},
        {"As Integer Word", velk::Type::integer, "4x", Value::symbol("4x")},
        {"As Text", velk::Type::text, "5", Value::text("5")},
        {"As Real", velk::Type::real, "2.5", Value::symbol("2.5")},
    };
    for (const Created &c : cases)
        if (c.defined)
            host.define_attribute(c.name, *c.defined);
    for (const Created &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host.defined_type(c.name), c.defined);
        // On the object, and in a row reached through a table value.
        EXPECT_EQ(Zel_Obj_Attr_Set(obj, c.name, c.text), 1);
        EXPECT_EQ(at(id, c.name), c.after);
        Zel_Obj ospf = get_table(obj, "OSPF");
        Zel_Obj row = Zel_Topo_Child_Get(ospf, 0, 1);
        EXPECT_EQ(Zel_Obj_Attr_Set(row, c.name, c.text), 1);
        EXPECT_EQ(Zel_Obj_Attr_Set(obj, "OSPF", &ospf), 1);
        Zel_Obj_Destroy(ospf);
        EXPECT_EQ(at(id, std::string("OSPF [1].") + c.name), c.after);
    }

    // An existing attribute keeps its own type.
    host.define_attribute("Plain Text", velk::Type::symbol);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Text", "5"), 1);
    EXPECT_EQ(at(id, "Plain Text"), Value::text("5"));
    // Other writes create what they carry.
    host.define_attribute("Copied", velk::Type::symbol);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "Copied", obj, "Plain Int"), 1);
    EXPECT_EQ(at(id, "Copied"), Value::integer(5));
    host.define_attribute("Set As Symbol", velk::Type::integer);
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "Set As Symbol", "5"), 1);
    EXPECT_EQ(at(id, "Set As Symbol"), Value::symbol("5"));
    // A second definition replaces the first.
    host.define_attribute("Undefined", velk::Type::integer);
    EXPECT_EQ(host.defined_type("Undefined"), velk::Type::integer);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters.Undefined", "12"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Undefined"), Value::integer(12));
    // Definitions belong to their host.
    Host other;
    EXPECT_EQ(other.defined_type("As Symbol"), std::nullopt);
}

TEST_F(RouterTest, SymbolsAreCutAt1023OnWrite)
{
    const std::string long_symbol(1500, 's');
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "Plain Symbol", long_symbol.c_str()), 1);
    EXPECT_EQ(at(id, "Plain Symbol"), Value::symbol(long_symbol.substr(0, 1023)));
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Real", long_symbol.c_str()), 1);
    EXPECT_EQ(at(id, "Plain Real"), Value::symbol(long_symbol.substr(0, 1023)));
}

TEST_F(RouterTest, SymbolSetReplacesAnyTypeOrCreates)
{
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "Plain Int", "Enabled"), 1);
    EXPECT_EQ(at(id, "Plain Int"), Value::symbol("Enabled"));
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "IGRP Parameters.Processes [0].Mode", "On"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Mode"), Value::symbol("On"));
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "New", nullptr), 0);
    EXPECT_EQ(host.lookup(id, "New"), nullptr);
}

// Each write whose path passes through something missing fails and leaves
// the whole object as it was; a missing last name is created.
TEST_F(RouterTest, WritesCreateTheLastNameButNeverTheWayThere)
{
    const char *through_missing[] = {
        "Nope.X",
        "IGRP Parameters.Processes [1].X",  // a missing row
        "IGRP Parameters.Processes [3].X",  // out of range
        "Gap.X",                            // no row 0
        "Empty.X",
        "Plain Int.X",                      // through a plain value
        "IGRP Parameters.Processes [0]",    // ends on a row
        "New [0]",
        "IGRP Parameters.count",            // a count is no attribute
        "Plain Int.",
        "",
    };
    Zel_Obj source = obj;
    for (const char *path : through_missing) {
        SCOPED_TRACE(path);
        const Row before = host.attributes(id);
        Zel_Obj table = get_table(obj, "OSPF");
        EXPECT_EQ(Zel_Obj_Attr_Set(obj, path, "1"), 0);
        EXPECT_EQ(Zel_Obj_Attr_Set(obj, path, &table), 0);
        EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(obj, path, "S"), 0);
        EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, path, source, "Plain Int"), 0);
        EXPECT_EQ(host.attributes(id), before);
        Zel_Obj_Destroy(table);
    }

    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters.Processes [2].Created", "c"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [2].Created"), Value::text("c"));
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters.Made", "m"), 1);  // row 0
    EXPECT_EQ(at(id, "IGRP Parameters [0].Made"), Value::text("m"));
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "Copied", obj, "Plain Real"), 1);
    EXPECT_EQ(at(id, "Copied"), Value::real(2.5));
    // Created attributes come last, in order.
    EXPECT_EQ(host.attributes(id).items().back().first, "Copied");
}

TEST_F(RouterTest, WritesThroughAValueHandleReachRowZero)
{
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(params, "Redistribution", "Enabled"), 1);
    EXPECT_EQ(Zel_Obj_Attr_Set(params, "count", "5"), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    EXPECT_EQ(at(id, "IGRP Parameters [0].Redistribution"), Value::symbol("Enabled"));
    Zel_Obj_Destroy(params);
}

// --- copy semantics ------------------------------------------------------------

TEST_F(RouterTest, ReadTablesAreCopiesUntilWrittenBack)
{
    const Row before = host.attributes(id);
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    Zel_Obj first = Zel_Topo_Child_Get(params, 31, 0);
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "99"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Symbol_Set(first, "Redistribution", "Enabled"), 1);
    EXPECT_EQ(host.attributes(id), before);  // the object is untouched

    // The value itself holds the change.
    int tag = 0;
    EXPECT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 99);

    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(99));
    EXPECT_EQ(at(id, "IGRP Parameters.Redistribution"), Value::symbol("Enabled"));

    // Later changes through the handle stay in the value.
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "7"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(99));

    // Written under a new name, the table is created there, marks and all.
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "Params Copy", &params), 1);
    EXPECT_EQ(at(id, "Params Copy.Processes [0].Process Tag"), Value::integer(7));
    EXPECT_EQ(host.lookup(id, "Params Copy.Processes [1].Process Tag"), nullptr);
    Zel_Obj_Destroy(params);
}

// In a call a table written from a handle is handed over, not copied:
// the handle and its rows still read what they held, and the first write
// of any kind, or the end of whatever it was written into, gives the
// handle its own table again, so that neither side sees the other's
// changes.
TEST_F(RouterTest, TablesWrittenBackInACallStayTheHandles)
{
    host.begin_call("conv");
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    Zel_Obj first = Zel_Topo_Child_Get(params, 31, 0);
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "99"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    int tag = 0;
    EXPECT_EQ(Zel_Obj_Attr_Get(first, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 99);
    EXPECT_EQ(Zel_Topo_Child_Count_Get(params, 31), 2);

    // A write through the handle's row stays in the value...
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "7"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(99));
    // ... and one to the object stays in the object.
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters [0].Processes [0].Process Tag", "5"), 1);
    EXPECT_EQ(Zel_Obj_Attr_Get(first, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 7);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(5));

    // Written into another value that then goes, the table stays the handle's.
    Zel_Obj ospf = get_table(obj, "OSPF");
    ASSERT_EQ(Zel_Obj_Attr_Set(ospf, "Process Tag", &params), 1);
    Zel_Obj scratch = get_table(obj, "IGRP Parameters");  // the freed room taken again
    Zel_Obj_Destroy(ospf);
    Zel_Obj again = get_table(obj, "IGRP Parameters");
    Zel_Obj_Destroy(scratch);
    EXPECT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 7);
    Zel_Obj_Destroy(again);

    // A path read through the handle, then written: the write is the
    // handle's, however the read's path was remembered.
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    EXPECT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &tag), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(params, "Processes [0].Process Tag", "3"), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Processes [0].Process Tag"), Value::integer(7));
    EXPECT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 3);

    // The object changed through the host's own interface: the handle
    // keeps its table.
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    host.attributes(id).set("IGRP Parameters", Value::integer(0));
    Zel_Obj filler = get_table(obj, "OSPF");
    EXPECT_EQ(Zel_Obj_Attr_Get(params, "Processes [0].Process Tag", &tag), 1);
    EXPECT_EQ(tag, 3);
    Zel_Obj_Destroy(filler);
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "7"), 1);

    // Written where the object had none, the table is copied as before.
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "Params Copy", &params), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(first, "Processes [0].Process Tag", "8"), 1);
    EXPECT_EQ(at(id, "Params Copy.Processes [0].Process Tag"), Value::integer(7));
    Zel_Obj_Destroy(params);
    host.end_call();
    EXPECT_TRUE(host.ledger().empty());
}

// A handle whose table was written back and never destroyed is a leak
// like any other, and the object keeps what was written.
TEST_F(RouterTest, ALeakedHandleWrittenBackIsReleasedAtTheCallsEnd)
{
    host.begin_call("conv");
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    ASSERT_EQ(Zel_Obj_Attr_Symbol_Set(params, "Redistribution", "Enabled"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    host.end_call();
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].kind, Violation::leaked_value);
    host.clear_ledger();
    EXPECT_EQ(host.live_values(), 0u);
    EXPECT_EQ(at(id, "IGRP Parameters.Redistribution"), Value::symbol("Enabled"));
    // Released with the rest: a later use of it is one of a destroyed value.
    host.begin_call("again");
    EXPECT_EQ(Zel_Obj_Attr_Exists(params, "Redistribution"), 0);
    host.end_call();
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].kind, Violation::use_after_destroy);
    host.clear_ledger();
}

TEST_F(RouterTest, ValueCanBeWrittenIntoItself)
{
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    ASSERT_EQ(Zel_Obj_Attr_Set(params, "Nested", &params), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    EXPECT_EQ(at(id, "IGRP Parameters.Nested.Processes [0].Process Tag"), Value::integer(10));
    EXPECT_EQ(host.lookup(id, "IGRP Parameters.Nested.Nested"), nullptr);
    Zel_Obj_Destroy(params);
}

// A table value written to the invalid handle, to bytes this host never
// issued, or with no path, is refused; only the foreign bytes are recorded.
TEST_F(RouterTest, TableWriteNeedsAValidPlaceAndAPath)
{
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    const Row before = host.attributes(id);
    EXPECT_EQ(Zel_Obj_Attr_Set(Zel_Obj_Invalid_Get(), "IGRP Parameters", &params), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, nullptr, &params), 0);
    EXPECT_TRUE(host.ledger().empty());
    Zel_Obj forged = obj;
    forged.word[3] += 1;
    EXPECT_EQ(Zel_Obj_Attr_Set(forged, "IGRP Parameters", &params), 0);
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].kind, Violation::foreign_handle);
    EXPECT_EQ(host.attributes(id), before);
    host.clear_ledger();
    Zel_Obj_Destroy(params);
}

// Changing any one word of an issued handle makes bytes the host never
// issued: the check word covers all the others.
TEST_F(RouterTest, EveryWordOfAHandleIsChecked)
{
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    const Zel_Obj issued[] = {obj, params, Zel_Topo_Child_Get(params, 31, 0)};
    for (const Zel_Obj &h : issued)
        for (int w = 0; w < 8; ++w) {
            SCOPED_TRACE("word " + std::to_string(w));
            Zel_Obj changed = h;
            changed.word[w] ^= 1;
            // The handle itself just used, so that the host has it in mind.
            Zel_Obj_Attr_Exists(h, "Redistribution");
            host.clear_ledger();
            EXPECT_EQ(Zel_Obj_Attr_Exists(changed, "Redistribution"), 0);
            ASSERT_EQ(host.ledger().size(), 1u);
            EXPECT_EQ(host.ledger()[0].kind, Violation::foreign_handle);
        }
    // Only the handle that is zero in every word is the invalid one.
    for (int w = 0; w < 8; ++w) {
        SCOPED_TRACE("word " + std::to_string(w) + " of the invalid handle");
        Zel_Obj h = Zel_Obj_Invalid_Get();
        h.word[w] = 1;
        host.clear_ledger();
        EXPECT_NE(Zel_Obj_Invalid(h), 0);
        ASSERT_EQ(host.ledger().size(), 1u);
        EXPECT_EQ(host.ledger()[0].kind, Violation::foreign_handle);
    }
    host.clear_ledger();
    Zel_Obj_Destroy(params);
}

TEST_F(RouterTest, SetRefusesObjectAndRowHandlesAsValues)
{
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    Zel_Obj row = Zel_Topo_Child_Get(params, 31, 0);
    const Row before = host.attributes(id);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Int", &obj), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Int", &row), 0);
    EXPECT_EQ(host.attributes(id), before);
    Zel_Obj_Destroy(params);
}

struct CopyCase {
    const char *source_path;
    Value expected;
};

TEST_F(RouterTest, SetFromObjAttrCopiesEveryType)
{
    const ObjectId target_id = host.add_object("R2", "igrp_router");
    host.attributes(target_id).set("Slot", Value::text("old"));
    const Zel_Obj target = host.handle(target_id);
    const CopyCase cases[] = {
        {"Plain Int", Value::integer(5)},
        {"Plain Real", Value::real(2.5)},
        {"Plain Text", Value::text("hello")},
        {"Plain Symbol", Value::symbol("Enabled")},
        {"IGRP Parameters.Processes [2].Process Tag", Value::symbol("20")},
        {"OSPF", *host.lookup(id, "OSPF")},
        {"Uncounted", *host.lookup(id, "Uncounted")},  // the count mark travels
    };
    for (const CopyCase &c : cases) {
        SCOPED_TRACE(c.source_path);
        EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(target, "Slot", obj, c.source_path), 1);
        EXPECT_EQ(at(target_id, "Slot"), c.expected);
    }

    // The copy is deep: the source's table can change without it.
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(target, "Slot", obj, "OSPF"), 1);
    host.attributes(id).find("OSPF")->as_table().rows[0]->set("Process Tag", Value::integer(-1));
    EXPECT_EQ(at(target_id, "Slot.Process Tag"), Value::integer(3));
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(target, "Slot", obj, "OSPF"), 1);
    EXPECT_EQ(at(target_id, "Slot.Process Tag"), Value::integer(-1));

    // Into and out of values and rows.
    Zel_Obj ospf = get_table(obj, "OSPF");
    Zel_Obj row1 = Zel_Topo_Child_Get(ospf, 0, 1);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(row1, "Process Tag", obj, "Plain Symbol"), 1);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(target, "Slot", row1, "Process Tag"), 1);
    EXPECT_EQ(at(target_id, "Slot"), Value::symbol("Enabled"));
    Zel_Obj_Destroy(ospf);
}

TEST_F(RouterTest, SetFromObjAttrChangesNothingWithoutASourceValue)
{
    const char *no_value[] = {"Nope", "Hidden", "Hidden Table.X", "OSPF.count",
                              "Uncounted.count", "IGRP Parameters.Processes [1].Process Tag"};
    for (const char *path : no_value) {
        SCOPED_TRACE(path);
        const Row before = host.attributes(id);
        EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "Plain Int", obj, path), 0);
        EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "Brand New", obj, path), 0);
        EXPECT_EQ(host.attributes(id), before);
    }
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "X", Zel_Obj_Invalid_Get(), "Plain Int"), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj_Invalid_Get(), "X", obj, "Plain Int"), 0);
}

// --- the ledger ----------------------------------------------------------------

// The fixture's pieces a ledger case needs.
struct Scene {
    Host &host;
    ObjectId id;
    Zel_Obj obj;
    Zel_Obj table()
    {
        Zel_Obj v{};
        EXPECT_EQ(Zel_Obj_Attr_Get(obj, "IGRP Parameters", &v), 1);
        return v;
    }
};

struct LedgerCase {
    const char *name;
    Violation kind;
    const char *call;    // the host function the entry names
    const char *detail;  // a part of the entry's detail
    std::function<void(Scene &)> misuse;
};

void PrintTo(const LedgerCase &c, std::ostream *os) { *os << c.name; }

const LedgerCase ledger_cases[] = {
    {"DoubleDestroy", Violation::double_destroy, "Zel_Obj_Destroy", "\"IGRP Parameters\"",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj_Destroy(v);
         Zel_Obj_Destroy(v);
     }},
    {"ReadOfDestroyedValue", Violation::use_after_destroy, "Zel_Obj_Attr_Get", "path \"count\"",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj_Destroy(v);
         int n = -1;
         EXPECT_EQ(Zel_Obj_Attr_Get(v, "count", &n), 0);
         EXPECT_EQ(n, -1);
     }},
    {"WriteBackOfDestroyedValue", Violation::use_after_destroy, "Zel_Obj_Attr_Set",
     "value: value #",
     [](Scene &s) {
         Zel_Obj v = s.table();
         EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(v, "Redistribution", "Enabled"), 1);
         Zel_Obj_Destroy(v);
         EXPECT_EQ(Zel_Obj_Attr_Set(s.obj, "IGRP Parameters", &v), 0);
         EXPECT_EQ(*s.host.lookup(s.id, "IGRP Parameters.Redistribution"),
                   Value::symbol("Disabled"));
     }},
    {"RowOfDestroyedValue", Violation::use_after_destroy, "Zel_Obj_Attr_Set",
     "row 0 of value",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj row = Zel_Topo_Child_Get(v, 31, 0);
         Zel_Obj_Destroy(v);
         EXPECT_EQ(Zel_Obj_Attr_Set(row, "Redistribution", "Enabled"), 0);
     }},
    {"ChildOfDestroyedValue", Violation::use_after_destroy, "Zel_Topo_Child_Get", "value #",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj_Destroy(v);
         EXPECT_TRUE(Zel_Obj_Invalid(Zel_Topo_Child_Get(v, 31, 0)));
     }},
    {"InvalidOfDestroyedValue", Violation::use_after_destroy, "Zel_Obj_Invalid", "value #",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj_Destroy(v);
         EXPECT_EQ(Zel_Obj_Invalid(v), 0);
     }},
    {"InvalidOfRowOfDestroyedValue", Violation::use_after_destroy, "Zel_Obj_Invalid",
     "row 0 of value",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj row = Zel_Topo_Child_Get(v, 31, 0);
         Zel_Obj_Destroy(v);
         EXPECT_EQ(Zel_Obj_Invalid(row), 0);
     }},
    {"DestroyObject", Violation::destroy_not_value, "Zel_Obj_Destroy", "\"R1\"",
     [](Scene &s) { Zel_Obj_Destroy(s.obj); }},
    {"DestroyRow", Violation::destroy_not_value, "Zel_Obj_Destroy", "row 0 of value",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj_Destroy(Zel_Topo_Child_Get(v, 31, 0));
         Zel_Obj_Destroy(v);
     }},
    {"DestroyInvalid", Violation::destroy_not_value, "Zel_Obj_Destroy", "invalid handle",
     [](Scene &) { Zel_Obj_Destroy(Zel_Obj_Invalid_Get()); }},
    {"DestroyForeignBytes", Violation::foreign_handle, "Zel_Obj_Destroy", "made by hand",
     [](Scene &s) {
         Zel_Obj v = s.table();
         Zel_Obj forged = v;
         forged.word[4] = 1;
         Zel_Obj_Destroy(forged);
         EXPECT_EQ(s.host.live_values(), 1u);  // the value itself stays alive
         Zel_Obj_Destroy(v);
     }},
    {"UninitialisedBytes", Violation::foreign_handle, "Zel_Obj_Attr_Exists", "uninitialised",
     [](Scene &) {
         Zel_Obj h;
         std::memset(&h, 0xCD, sizeof h);
         EXPECT_EQ(Zel_Obj_Attr_Exists(h, "name"), 0);
     }},
    {"HandMadeId", Violation::foreign_handle, "Zel_Obj_Attr_Get", "made by hand",
     [](Scene &s) {
         Zel_Obj h = s.obj;
         h.word[3] += 1;
         char text[512] = "";
         EXPECT_EQ(Zel_Obj_Attr_Get(h, "name", text), 0);
     }},
    {"HandMadeValueForSet", Violation::foreign_handle, "Zel_Obj_Attr_Set", "value: ",
     [](Scene &s) {
         Zel_Obj h = s.table();
         Zel_Obj forged = h;
         forged.word[2] = 0;  // the magic stays; the rest is no handle
         EXPECT_EQ(Zel_Obj_Attr_Set(s.obj, "IGRP Parameters", &forged), 0);
         Zel_Obj_Destroy(h);
     }},
    {"HandMadeValueForInvalidObject", Violation::foreign_handle, "Zel_Obj_Attr_Set",
     "value: ",
     [](Scene &s) {
         Zel_Obj forged = s.obj;
         forged.word[4] = 1;
         EXPECT_EQ(Zel_Obj_Attr_Set(Zel_Obj_Invalid_Get(), "X", &forged), 0);
     }},
    {"HandleOfAnotherHost", Violation::foreign_handle, "Zel_Obj_Attr_Symbol_Set",
     "another host",
     [](Scene &s) {
         Zel_Obj old;
         {
             Host earlier;
             old = earlier.handle(earlier.add_object("R1", "igrp_router"));
         }
         ASSERT_EQ(Host::current(), &s.host);
         EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(old, "Plain Symbol", "X"), 0);
         EXPECT_EQ(*s.host.lookup(s.id, "Plain Symbol"), Value::symbol("Enabled"));
     }},
    {"InvalidOfForeignBytes", Violation::foreign_handle, "Zel_Obj_Invalid", "no handle",
     [](Scene &) {
         Zel_Obj h{};
         h.word[5] = 1;
         EXPECT_NE(Zel_Obj_Invalid(h), 0);
     }},
    {"LeakedValue", Violation::leaked_value, "Zel_Obj_Attr_Get", "\"IGRP Parameters\"",
     [](Scene &s) { s.table(); }},
    {"ReadOnlySet", Violation::read_only_write, "Zel_Obj_Attr_Set", "path \"Plain Int\"",
     [](Scene &s) {
         s.host.set_read_only(s.id);
         EXPECT_EQ(Zel_Obj_Attr_Set(s.obj, "Plain Int", "6"), 0);
         EXPECT_EQ(*s.host.lookup(s.id, "Plain Int"), Value::integer(5));
     }},
    {"ReadOnlySetOfTable", Violation::read_only_write, "Zel_Obj_Attr_Set", "is read-only",
     [](Scene &s) {
         Zel_Obj v = s.table();
         s.host.set_read_only(s.id);
         EXPECT_EQ(Zel_Obj_Attr_Set(s.obj, "Copy", &v), 0);
         EXPECT_EQ(s.host.lookup(s.id, "Copy"), nullptr);
         // Values read from it are copies and take writes.
         EXPECT_EQ(Zel_Obj_Attr_Set(v, "Redistribution", "Enabled"), 1);
         Zel_Obj_Destroy(v);
     }},
    {"ReadOnlySymbolSet", Violation::read_only_write, "Zel_Obj_Attr_Symbol_Set", "\"R1\"",
     [](Scene &s) {
         s.host.set_read_only(s.id);
         EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(s.obj, "New", "S"), 0);
         EXPECT_EQ(s.host.lookup(s.id, "New"), nullptr);
     }},
    {"ReadOnlyCopyTarget", Violation::read_only_write, "Zel_Obj_Attr_Set_From_Obj_Attr",
     "path \"Plain Text\"",
     [](Scene &s) {
         s.host.set_read_only(s.id);
         EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(s.obj, "Plain Text", s.obj, "Plain Int"), 0);
         EXPECT_EQ(*s.host.lookup(s.id, "Plain Text"), Value::text("hello"));
     }},
};

class LedgerTest : public RouterTest, public ::testing::WithParamInterface<LedgerCase> {};

TEST_P(LedgerTest, RecordsTheMisuseUnderItsCall)
{
    const LedgerCase &c = GetParam();
    Scene scene{host, id, obj};
    host.begin_call("conv");
    c.misuse(scene);
    host.end_call();
    ASSERT_EQ(host.ledger().size(), 1u);
    const velk::LedgerEntry &e = host.ledger()[0];
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.entry, "conv");
    EXPECT_EQ(e.call, c.call);
    EXPECT_NE(e.detail.find(c.detail), std::string::npos) << e.detail;
    EXPECT_EQ(velk::describe(e).rfind(std::string("conv: ") + c.call + ": " +
                                          velk::violation_name(c.kind) + ": ",
                                      0),
              0u)
        << velk::describe(e);
    host.clear_ledger();
}

INSTANTIATE_TEST_SUITE_P(Cases, LedgerTest, ::testing::ValuesIn(ledger_cases),
                         [](const ::testing::TestParamInfo<LedgerCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(RouterTest, CorrectUseLeavesTheLedgerEmpty)
{
    host.begin_call("conv");
    Zel_Obj params = get_table(obj, "IGRP Parameters");
    Zel_Obj first = Zel_Topo_Child_Get(params, 31, 0);
    Zel_Obj timers = get_table(first, "Timers");
    Zel_Obj timers_row = Zel_Topo_Child_Get(timers, 31, 0);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(timers_row, "Flush Value", obj, "Plain Int"), 1);
    EXPECT_EQ(Zel_Obj_Attr_Set(params, "Timers", &timers), 1);
    Zel_Obj_Destroy(timers);
    EXPECT_EQ(Zel_Obj_Invalid(Zel_Obj_Invalid_Get()), 1);
    EXPECT_EQ(Zel_Obj_Invalid(first), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters", &params), 1);
    Zel_Obj_Destroy(params);
    // The invalid handle fails quietly wherever it is passed.
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(Zel_Obj_Invalid_Get(), "X", obj, "Plain Int"), 0);
    EXPECT_EQ(Zel_Topo_Child_Count_Get(Zel_Obj_Invalid_Get(), 0), 0);
    host.end_call();
    EXPECT_TRUE(host.ledger().empty());
    EXPECT_EQ(at(id, "IGRP Parameters.Timers.Flush Value"), Value::integer(5));
}

TEST_F(RouterTest, EndCallReleasesWhatWasLeft)
{
    host.begin_call("conv");
    Zel_Obj v = get_table(obj, "OSPF");
    host.end_call();
    EXPECT_EQ(host.live_values(), 0u);
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].entry, "conv");
    // Released by the host, the handle is gone for the library too.
    Zel_Obj_Destroy(v);
    ASSERT_EQ(host.ledger().size(), 2u);
    EXPECT_EQ(host.ledger()[1].kind, Violation::double_destroy);
    EXPECT_EQ(host.ledger()[1].entry, "");  // outside a call
    host.clear_ledger();
}

// Conversions for convert(): they see the host through the Zel_ functions.
int write_source(Zel_Obj target, Zel_Obj source)
{
    Zel_Obj_Attr_Set(source, "Plain Int", "1");
    Zel_Obj_Attr_Set(target, "Plain Int", "2");
    return 7;
}

int leak_one(Zel_Obj target, Zel_Obj)
{
    Zel_Obj v;
    Zel_Obj_Attr_Get(target, "OSPF", &v);
    return 1;
}

TEST_F(RouterTest, ConvertGuardsTheSourceAndEndsTheCall)
{
    const ObjectId target_id = host.add_object("R2", "igrp_router");
    host.attributes(target_id).set("Plain Int", Value::integer(0));

    EXPECT_EQ(host.convert("write_source", write_source, target_id, id), 7);
    EXPECT_EQ(at(id, "Plain Int"), Value::integer(5));
    EXPECT_EQ(at(target_id, "Plain Int"), Value::integer(2));
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].kind, Violation::read_only_write);
    EXPECT_EQ(host.ledger()[0].entry, "write_source");
    EXPECT_FALSE(host.read_only(id));  // restored
    host.clear_ledger();

    // A source that is the target is written; an earlier mark stays.
    EXPECT_EQ(host.convert("write_source", write_source, id, id), 7);
    EXPECT_EQ(at(id, "Plain Int"), Value::integer(2));
    host.set_read_only(target_id);
    host.convert("write_source", write_source, id, target_id);
    EXPECT_TRUE(host.read_only(target_id));
    host.clear_ledger();

    EXPECT_EQ(host.convert("leak_one", leak_one, id, id), 1);
    ASSERT_EQ(host.ledger().size(), 1u);
    EXPECT_EQ(host.ledger()[0].kind, Violation::leaked_value);
    EXPECT_EQ(host.ledger()[0].entry, "leak_one");
    EXPECT_NE(host.ledger()[0].detail.find("\"OSPF\""), std::string::npos);
    EXPECT_EQ(host.live_values(), 0u);
    host.clear_ledger();
}

// --- hosts, warnings and the trace -------------------------------------------------

TEST(HostStackTest, NewestHostIsCurrent)
{
    EXPECT_EQ(Host::current(), nullptr);
    auto a = std::make_unique<Host>();
    auto b = std::make_unique<Host>();
    EXPECT_EQ(Host::current(), b.get());
    const Zel_Obj from_b = b->handle(b->add_object("B", "m"));
    b.reset();
    EXPECT_EQ(Host::current(), a.get());

    // a never issued b's handle.
    EXPECT_EQ(Zel_Obj_Attr_Exists(from_b, "name"), 0);
    ASSERT_EQ(a->ledger().size(), 1u);
    EXPECT_EQ(a->ledger()[0].kind, Violation::foreign_handle);

    auto c = std::make_unique<Host>();
    a.reset();  // an older host goes; the newest stays current
    EXPECT_EQ(Host::current(), c.get());
    c.reset();
    EXPECT_EQ(Host::current(), nullptr);
}

TEST(HostStackTest, EachThreadHasItsOwnCurrentHostAndWarnings)
{
    Host mine;
    const Zel_Obj own = mine.handle(mine.add_object("mine", "m"));
    Zel_Obj theirs{};
    bool other_saw_none = false, other_is_current = false;
    std::vector<std::string> other_warnings;
    std::thread([&] {
        other_saw_none = Host::current() == nullptr;
        Host other;
        other_is_current = Host::current() == &other;
        theirs = other.handle(other.add_object("theirs", "m"));
        Zel_Msg_Warning(0, "over there", nullptr, nullptr);
        other_warnings = other.warnings();
    }).join();
    EXPECT_TRUE(other_saw_none);
    EXPECT_TRUE(other_is_current);
    EXPECT_EQ(other_warnings, std::vector<std::string>{"over there"});
    EXPECT_EQ(Host::current(), &mine);
    EXPECT_TRUE(mine.warnings().empty());

    // A handle of another thread's host is one this host never issued.
    EXPECT_EQ(Zel_Obj_Attr_Exists(own, "name"), 1);
    EXPECT_EQ(Zel_Obj_Attr_Exists(theirs, "name"), 0);
    ASSERT_EQ(mine.ledger().size(), 1u);
    EXPECT_EQ(mine.ledger()[0].kind, Violation::foreign_handle);
    mine.clear_ledger();
}

TEST(NoHostTest, CallsFailHarmlesslyAndWarningsAreKept)
{
    ASSERT_EQ(Host::current(), nullptr);
    velk::msg::clear();
    Zel_Obj h{};
    h.word[0] = 1;
    int i = -1;
    char text[1024] = "kept";
    EXPECT_EQ(Zel_Obj_Attr_Get(h, "x", &i), 0);
    EXPECT_EQ(i, -1);
    EXPECT_EQ(Zel_Obj_Attr_Exists(h, "x"), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set(h, "x", "1"), 0);
    EXPECT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(h, "x", h, "y"), 0);
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Get(h, "x", text), 0);
    EXPECT_STREQ(text, "kept");
    EXPECT_EQ(Zel_Obj_Attr_Symbol_Set(h, "x", "s"), 0);
    Zel_Obj_Destroy(h);
    EXPECT_NE(Zel_Obj_Invalid(h), 0);
    EXPECT_TRUE(velk::is_invalid_handle(Zel_Obj_Invalid_Get()));
    EXPECT_EQ(Zel_Topo_Child_Count_Get(h, 31), 0);
    EXPECT_TRUE(velk::is_invalid_handle(Zel_Topo_Child_Get(h, 31, 0)));

    Zel_Msg_Warning(0, "alone", nullptr, nullptr);
    ASSERT_EQ(velk::msg::warnings().size(), 1u);
    EXPECT_EQ(velk::msg::warnings()[0], "alone");
    velk::msg::clear();
}

TEST_F(HostTest, WarningsAreKeptInOrder)
{
    Zel_Msg_Warning(0, "first", nullptr, nullptr);
    Zel_Msg_Warning(3, nullptr, "detail", "hint");
    Zel_Msg_Warning(0, "third", nullptr, nullptr);
    EXPECT_EQ(host.warnings(), (std::vector<std::string>{"first", "", "third"}));
    host.clear_warnings();
    EXPECT_TRUE(host.warnings().empty());
}

// Each host keeps the warnings sent while it is the current one: a host
// made and ended inside another's life takes its own and leaves the
// outer host's alone, which gets those sent after it again.
TEST(NestedHostTest, EachHostKeepsTheWarningsSentWhileItIsCurrent)
{
    velk::msg::clear();
    Host outer;
    Zel_Msg_Warning(0, "outer, before", nullptr, nullptr);
    {
        Host inner;
        EXPECT_TRUE(inner.warnings().empty());  // a new host starts with none
        Zel_Msg_Warning(0, "inner", nullptr, nullptr);
        EXPECT_EQ(inner.warnings(), std::vector<std::string>{"inner"});
    }
    Zel_Msg_Warning(0, "outer, after", nullptr, nullptr);
    EXPECT_EQ(outer.warnings(), (std::vector<std::string>{"outer, before", "outer, after"}));
    EXPECT_TRUE(velk::msg::warnings().empty());  // none went to the list of no host
}

TEST_F(RouterTest, TraceRecordsEveryCallWhileOn)
{
    int n = 0;
    Zel_Obj_Attr_Exists(obj, "Plain Int");
    EXPECT_TRUE(host.trace().empty());  // off by default

    host.set_tracing(true);
    Zel_Obj ospf = get_table(obj, "OSPF");
    Zel_Topo_Child_Count_Get(ospf, 0);
    Zel_Obj row = Zel_Topo_Child_Get(ospf, 0, 1);
    Zel_Obj_Attr_Set(row, "Process Tag", "5");
    Zel_Obj_Attr_Set_From_Obj_Attr(row, "Copy", obj, "Plain Real");
    Zel_Obj_Attr_Set(obj, "OSPF", &ospf);
    Zel_Obj_Attr_Get(obj, "Nope", &n);
    Zel_Msg_Warning(0, "careful", nullptr, nullptr);
    Zel_Obj_Destroy(ospf);
    host.set_tracing(false);
    Zel_Obj_Invalid_Get();

    const auto &t = host.trace();
    ASSERT_EQ(t.size(), 9u);
    EXPECT_EQ(t[0].call, "Zel_Obj_Attr_Get");
    EXPECT_TRUE(same(t[0].obj, obj));
    EXPECT_EQ(t[0].path, "OSPF");
    EXPECT_EQ(t[0].result, 1);
    EXPECT_TRUE(same(t[0].returned, ospf));  // the value handle it wrote
    EXPECT_EQ(t[1].call, "Zel_Topo_Child_Count_Get");
    EXPECT_EQ(t[1].kind, 0);
    EXPECT_EQ(t[1].result, 2);
    EXPECT_EQ(t[2].call, "Zel_Topo_Child_Get");
    EXPECT_EQ(t[2].index, 1);
    EXPECT_EQ(t[2].result, 1);
    EXPECT_TRUE(same(t[2].returned, row));
    EXPECT_EQ(t[3].call, "Zel_Obj_Attr_Set");
    EXPECT_TRUE(same(t[3].obj, row));
    EXPECT_EQ(t[3].text, "5");
    EXPECT_EQ(t[4].call, "Zel_Obj_Attr_Set_From_Obj_Attr");
    EXPECT_TRUE(same(t[4].source, obj));
    EXPECT_EQ(t[4].source_path, "Plain Real");
    EXPECT_EQ(t[5].call, "Zel_Obj_Attr_Set");
    EXPECT_TRUE(same(t[5].source, ospf));
    EXPECT_EQ(t[5].text, "");
    EXPECT_EQ(t[6].call, "Zel_Obj_Attr_Get");
    EXPECT_EQ(t[6].result, 0);
    EXPECT_TRUE(same(t[6].returned, Zel_Obj{}));  // no table read, no handle
    EXPECT_EQ(t[7].call, "Zel_Msg_Warning");
    EXPECT_EQ(t[7].text, "careful");
    EXPECT_EQ(t[8].call, "Zel_Obj_Destroy");
    EXPECT_TRUE(same(t[8].obj, ospf));
    host.clear_trace();
    EXPECT_TRUE(host.trace().empty());
    host.clear_warnings();
}

// --- the journal ---------------------------------------------------------------

// An entry's rows, to compare.
std::vector<std::size_t> rows_of(const velk::JournalEntry &e)
{
    return std::vector<std::size_t>(e.rows.begin(), e.rows.end());
}

// Each write to an object is recorded with the place it reached (names
// and the rows on the way) and what it replaced: a set, a set of an equal
// value, a creation, a table written over one with more rows (a removal),
// a row of a nested table, by an index and by a name alone (row 0), and
// a copy from another attribute.  Writes to values, writes refused and
// every write while the journal is off leave no entry.
TEST_F(RouterTest, JournalRecordsEachWriteToAnObjectWithWhatItReplaced)
{
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Int", "6"), 1);
    EXPECT_FALSE(host.journal_on());  // off by default
    EXPECT_TRUE(host.journal().empty());

    host.set_journal(true);
    Zel_Obj ospf = get_table(obj, "OSPF");
    Zel_Obj row = Zel_Topo_Child_Get(ospf, 0, 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(row, "Process Tag", "5"), 1);  // the value's, not the object's
    EXPECT_TRUE(host.journal().empty());

    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "Plain Text", "bye"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "Plain Symbol", "Enabled"), 1);  // equal
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "New Name", "x"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "IGRP Parameters [0].Processes [2].Process Tag", "21"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Symbol_Set(obj, "IGRP Parameters.Timers.Flush Value", "F"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set_From_Obj_Attr(obj, "Gap [1].X", obj, "Plain Real"), 1);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "OSPF", &ospf), 1);
    Zel_Obj empty = get_table(obj, "Empty");
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "Uncounted", &empty), 1);  // its row goes
    Zel_Obj_Destroy(empty);
    Zel_Obj_Destroy(ospf);

    host.set_read_only(id);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "Plain Text", "refused"), 0);
    host.clear_ledger();
    host.set_read_only(id, false);
    EXPECT_EQ(Zel_Obj_Attr_Set(obj, "No.Such", "x"), 0);

    struct Want {
        std::vector<std::string> names;  // each ended by a NUL in the entry
        std::vector<std::size_t> rows;
        std::optional<Value> before;
    };
    const Value old_ospf =
        Value::table(Table(0)
                         .add(Row().with("Process Tag", Value::integer(3)))
                         .add(Row().with("Process Tag", Value::integer(4))));
    const std::vector<Want> want{
        {{"Plain Text"}, {}, Value::text("hello")},
        {{"Plain Symbol"}, {}, Value::symbol("Enabled")},
        {{"New Name"}, {}, std::nullopt},
        {{"IGRP Parameters", "Processes", "Process Tag"}, {0, 2}, Value::symbol("20")},
        {{"IGRP Parameters", "Timers", "Flush Value"}, {0, 0}, Value::integer(1)},
        {{"Gap", "X"}, {1}, Value::integer(2)},
        {{"OSPF"}, {}, old_ospf},
        {{"Uncounted"}, {}, Value::table(Table().add(Row().with("X", Value::integer(1))).set_count_unreadable())},
    };
    const std::vector<velk::JournalEntry> &got = host.journal();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].object, id);
        std::string names;
        for (const std::string &name : want[i].names)
            names += name + '\0';
        EXPECT_EQ(got[i].names, names);
        EXPECT_EQ(rows_of(got[i]), want[i].rows);
        EXPECT_EQ(got[i].before, want[i].before);
    }
    // The written values are the object's; the journal holds the old ones.
    EXPECT_EQ(at(id, "OSPF [1].Process Tag"), Value::integer(5));
    EXPECT_EQ(at(id, "Plain Text"), Value::text("bye"));

    host.clear_journal();
    host.set_journal(false);
    ASSERT_EQ(Zel_Obj_Attr_Set(obj, "Plain Text", "again"), 1);
    EXPECT_TRUE(host.journal().empty());
}

// The journal spells a write's place from the beginning it shares with
// the last entry's path: a run of writes whose paths share all but their
// last segment, share only a name with another index or a longer name,
// end where the last one went on, or come from another object, each gives
// the entry the whole path gives alone.
TEST_F(RouterTest, JournalSpellsEachPlaceWhateverItSharesWithTheLast)
{
    const ObjectId id2 = host.add_object("R2", "igrp_router");
    host.attributes(id2).set(
        "IGRP Parameters",
        Value::table(Table().add(Row().with(
            "Timers", Value::table(Table().add(Row().with("Flush Value", Value::integer(1))))))));
    const Zel_Obj obj2 = host.handle(id2);
    host.set_journal(true);
    Zel_Obj processes = get_table(obj, "IGRP Parameters [0].Processes");

    struct Case {
        bool second;  // written to R2
        const char *path;
        std::vector<std::string> names;
        std::vector<std::size_t> rows;
    };
    const std::vector<Case> cases{
        {false, "IGRP Parameters [1].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {1, 0}},
        {false, "IGRP Parameters [0].Processes [2].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {0, 2}},
        {false, "IGRP Parameters [0].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {0, 0}},
        {false, "IGRP Parameters [0].Processes [0].Name", {"IGRP Parameters", "Processes", "Name"}, {0, 0}},
        {false, "IGRP Parameters [0].Processes [0].Names", {"IGRP Parameters", "Processes", "Names"}, {0, 0}},
        {false, "IGRP Parameters [0].Processes", {"IGRP Parameters", "Processes"}, {0}},
        {false, "IGRP Parameters.Timers.Flush Value", {"IGRP Parameters", "Timers", "Flush Value"}, {0, 0}},
        {false, "IGRP Parameters [1].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {1, 0}},
        {false, "IGRP Parameters [1].Processes.Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {1, 0}},
        {true, "IGRP Parameters.Timers.Flush Value", {"IGRP Parameters", "Timers", "Flush Value"}, {0, 0}},
        {false, "IGRP Parameters.Timers.Flush Value", {"IGRP Parameters", "Timers", "Flush Value"}, {0, 0}},
        // A beginning spelt before, then another, then the first again.
        {false, "IGRP Parameters [1].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {1, 0}},
        {false, "IGRP Parameters [0].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {0, 0}},
        {false, "IGRP Parameters [1].Processes [0].Process Tag", {"IGRP Parameters", "Processes", "Process Tag"}, {1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::size_t before = host.journal().size();
        const Zel_Obj target = c.second ? obj2 : obj;
        if (std::string_view(c.path) == "IGRP Parameters [0].Processes")
            ASSERT_EQ(Zel_Obj_Attr_Set(target, c.path, &processes), 1);
        else
            ASSERT_EQ(Zel_Obj_Attr_Set(target, c.path, "7"), 1);
        ASSERT_EQ(host.journal().size(), before + 1);
        const velk::JournalEntry &e = host.journal().back();
        std::string names;
        for (const std::string &name : c.names)
            names += name + '\0';
        EXPECT_EQ(e.object, c.second ? id2 : id);
        EXPECT_EQ(e.names, names);
        EXPECT_EQ(rows_of(e), c.rows);
    }
    Zel_Obj_Destroy(processes);
}

// "T" nested levels deep: row 0 of each holds the next "T" and "X",
// row 1 "X".
static Value nested_tables(int levels)
{
    Value nested = Value::integer(0);
    for (int level = levels - 1; level >= 0; --level) {
        Row first = Row().with("X", Value::integer(level));
        if (level + 1 < levels)
            first.set("T", nested);
        nested = Value::table(Table().add(std::move(first)).add(Row().with("X", Value::integer(-level))));
    }
    return nested;
}

// An object holding "T" nested levels deep and a table under long_name
// whose row 0 holds "X".
static ObjectId deep_and_long(Host &host, const char *name, int levels, const std::string &long_name)
{
    const ObjectId id = host.add_object(name, "igrp_router");
    host.attributes(id).set("T", nested_tables(levels));
    host.attributes(id).set(long_name, Value::table(Table().add(Row().with("X", Value::integer(1)))));
    return id;
}

// Places deeper than the rows an entry gathers before it allocates (16)
// and paths longer than the names it spells on the stack (512 bytes),
// one after another, each sharing some beginning with the last: each
// entry is the path's segments as they were written.
TEST_F(HostTest, JournalSpellsDeepAndLongPlaces)
{
    constexpr int levels = 18;
    const std::string long_name(600, 'L');
    const ObjectId id = deep_and_long(host, "R3", levels, long_name);
    const Zel_Obj obj = host.handle(id);
    host.set_journal(true);

    // A segment: a name, its row index or none (row 0).
    struct Seg {
        std::string name;
        int index;  // -1: none
    };
    const auto deep = [&](int last_row, int unindexed) {
        std::vector<Seg> segs;
        for (int level = 0; level < levels; ++level)
            segs.push_back({"T", level == unindexed ? -1 : level + 1 == levels ? last_row : 0});
        return segs;
    };
    const std::vector<std::vector<Seg>> cases{
        deep(0, -1),
        deep(1, -1),
        deep(0, 3),
        {{long_name, 0}},
        {{long_name, -1}},
        deep(1, -1),
        deep(1, 17),
    };
    for (const std::vector<Seg> &segs : cases) {
        std::string path, names;
        std::vector<std::size_t> rows;
        for (const Seg &seg : segs) {
            path += seg.name + (seg.index < 0 ? "" : " [" + std::to_string(seg.index) + "]") + ".";
            names += seg.name + '\0';
            rows.push_back(seg.index < 0 ? 0 : static_cast<std::size_t>(seg.index));
        }
        path += "X";
        names += std::string("X") + '\0';
        SCOPED_TRACE(path.substr(0, 120));
        const std::size_t before = host.journal().size();
        ASSERT_EQ(Zel_Obj_Attr_Set(obj, path.c_str(), "7"), 1);
        ASSERT_EQ(host.journal().size(), before + 1);
        const velk::JournalEntry &e = host.journal().back();
        EXPECT_EQ(e.object, id);
        EXPECT_EQ(e.names, names);
        EXPECT_EQ(rows_of(e), rows);
        ASSERT_TRUE(e.before.has_value());
    }
}

// The entries' names and rows stay as they were spelt while the journal
// grows past many blocks of its storage, and after it is cleared the
// entries that reuse that storage are right too: a table of places (rows
// deep, a long name, a path sharing its beginning with the one before,
// an attribute created, a table written with a row more) written over
// and over, every entry checked at the end, before and after a clear.
TEST_F(HostTest, JournalEntriesStayRightAsTheJournalGrowsAndIsReused)
{
    constexpr int levels = 18;
    const std::string long_name(700, 'L');
    const ObjectId id = deep_and_long(host, "R4", levels, long_name);
    host.attributes(id).set("Two", Value::table(Table().add(Row()).add(Row())));
    host.attributes(id).set("Three", Value::table(Table().add(Row()).add(Row()).add(Row())));
    const Zel_Obj obj = host.handle(id);
    Zel_Obj rows3{};  // written over "Two"
    ASSERT_EQ(Zel_Obj_Attr_Get(obj, "Three", &rows3), 1);
    host.set_journal(true);

    struct Place {
        std::string path, names;
        std::vector<std::size_t> rows;
        bool table;  // written with rows3
    };
    std::vector<Place> places;
    const auto deep = [&](int last_row, int stop) {
        Place p{"", "", {}, false};
        for (int level = 0; level < stop; ++level) {
            const int row = level + 1 == stop ? last_row : 0;
            p.path += "T [" + std::to_string(row) + "].";
            p.names += std::string("T") + '\0';
            p.rows.push_back(static_cast<std::size_t>(row));
        }
        p.path += "X";
        p.names += std::string("X") + '\0';
        return p;
    };
    places.push_back(deep(0, levels));
    places.push_back(deep(1, levels));   // shares all but its last row
    places.push_back(deep(1, 5));
    places.push_back({long_name + ".X", long_name + '\0' + "X" + '\0', {0}, false});
    places.push_back({long_name + " [0].Created", long_name + '\0' + "Created" + '\0', {0}, false});
    places.push_back({"Made Here", std::string("Made Here") + '\0', {}, false});
    places.push_back({"Two", std::string("Two") + '\0', {}, true});
    places.push_back({"T [1].X", std::string("T") + '\0' + "X" + '\0', {1}, false});

    const auto write_all = [&](int rounds, bool reversed) {
        std::vector<std::size_t> order;
        for (int r = 0; r < rounds; ++r)
            for (std::size_t k = 0; k < places.size(); ++k)
                order.push_back(reversed ? places.size() - 1 - k : k);
        for (const std::size_t k : order) {
            const Place &p = places[k];
            if (p.table)
                ASSERT_EQ(Zel_Obj_Attr_Set(obj, p.path.c_str(), &rows3), 1);
            else
                ASSERT_EQ(Zel_Obj_Attr_Set(obj, p.path.c_str(), "7"), 1);
        }
        const std::vector<velk::JournalEntry> &got = host.journal();
        ASSERT_EQ(got.size(), order.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            const Place &p = places[order[i]];
            EXPECT_EQ(got[i].object, id);
            ASSERT_EQ(got[i].names, p.names);
            ASSERT_EQ(rows_of(got[i]), p.rows);
        }
    };
    // 8 places a round, some 3,000 bytes of names and 50 rows: past a
    // block of either many times.
    write_all(200, false);
    // Created by the first round, replaced by the next.
    for (const std::size_t k : {4, 5}) {
        EXPECT_FALSE(host.journal()[k].before.has_value());
        EXPECT_TRUE(host.journal()[k + places.size()].before.has_value());
    }
    host.clear_journal();
    write_all(150, true);
    host.clear_journal();
    EXPECT_TRUE(host.journal().empty());
    Zel_Obj_Destroy(rows3);
}

// Writes that create attributes in row after row, the same name and then
// another (long names from the pool, short ones inline) and the first
// again: each row gets the names written to it, and no other.
TEST_F(HostTest, CreatedAttributesTakeTheNamesWrittenRowAfterRow)
{
    const ObjectId id = host.add_object("R5", "igrp_router");
    host.attributes(id).set("T", Value::table(Table().add(Row()).add(Row()).add(Row())));
    const Zel_Obj obj = host.handle(id);
    const std::vector<std::pair<int, std::string>> writes{
        {0, "A Long Created Name"}, {1, "A Long Created Name"}, {2, "A Long Created Name"},
        {0, "Short"}, {1, "Another Long Name"}, {2, "Short"}, {1, "A Long Created Name X"},
        {2, "A Long Created Nam"},
    };
    host.begin_call("create");
    for (const auto &[row, name] : writes) {
        const std::string path = "T [" + std::to_string(row) + "]." + name;
        ASSERT_EQ(Zel_Obj_Attr_Set(obj, path.c_str(), name.c_str()), 1) << path;
    }
    host.end_call();
    const std::vector<std::vector<std::string>> want{
        {"A Long Created Name", "Short"},
        {"A Long Created Name", "Another Long Name", "A Long Created Name X"},
        {"A Long Created Name", "Short", "A Long Created Nam"},
    };
    for (std::size_t row = 0; row < want.size(); ++row) {
        SCOPED_TRACE(row);
        const Value *t = host.lookup(id, "T");
        ASSERT_TRUE(t && t->is_table());
        const Row &r = *t->as_table().rows[row];
        std::vector<std::string> names, values;
        for (const Row::Item &item : r.items()) {
            names.push_back(item.first.str());
            values.push_back(item.second.as_string().str());
        }
        EXPECT_EQ(names, want[row]);
        EXPECT_EQ(values, want[row]);  // each written with its own name as its text
    }
}

// --- size ----------------------------------------------------------------------

// A pass over a large table in host calls alone reaches its last row; how
// its time grows with the rows is measured by conversions_bench
// (scaling/host_pass).
TEST_F(HostTest, PassOverHundredThousandRowsReachesTheLast)
{
    const ObjectId id = igrp_model::add_interface_router(host, 100000);
    host.begin_call("big");
    EXPECT_TRUE(igrp_model::pass_over_interfaces(host.handle(id)));
    host.end_call();

    EXPECT_EQ(at(id, "IGRP Parameters.Interface Information [99999].Silent Mode"),
              Value::symbol("Enabled"));
    EXPECT_EQ(at(id, "IGRP Parameters.Interface Information [99999].Metric"), Value::integer(4));
}

}  // namespace
