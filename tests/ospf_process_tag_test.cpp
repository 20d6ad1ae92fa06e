// SPDX-License-Identifier: MIT
// OSPF process tags copied row by row for every IGRP process, and the two
// exported routines behind it: the row work on a pair of OSPF tables and
// the release of two table values.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"
#include "ip_protocol.h"

#include <string.h>

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using igrp_model::one_row;
using igrp_model::ospf_path;
using velk::Row;
using velk::Table;
using velk::Value;

namespace {

const char *const entry = "igrp_redist_ospf_process_tag_convert";

// An OSPF redistribution table: rows of kind 0, one per tag; nullopt is a
// row the table holds as missing.  Each row has a second attribute so that
// a write to the wrong attribute or row shows.
Table ospf(const std::vector<std::optional<Value>> &tags)
{
    Table t(igrp_model::ospf_kind);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!tags[i]) {
            t.add_missing();
            continue;
        }
        t.add(Row()
                  .with("Process ID", Value::integer(100 + static_cast<int>(i)))
                  .with("Process Tag", *tags[i]));
    }
    return t;
}

// A process whose redistribution has an OSPF table, or none (nullopt).
Row process_row(const std::optional<Table> &table)
{
    Row protocols = Row().with("Static", one_row(Row().with("Route Map", Value::text("rm"))));
    if (table)
        protocols.set("OSPF", Value::table(*table));
    return igrp_model::process_row(std::move(protocols));
}

// A value as the tests compare it: its type and content in one text.
std::string show(const Value *v)
{
    if (!v)
        return "absent";
    switch (v->type()) {
    case velk::Type::integer: return "integer " + std::to_string(v->as_integer());
    case velk::Type::symbol:  return "symbol " + v->as_string();
    case velk::Type::text:    return "text " + v->as_string();
    default:                  return velk::type_name(v->type());
    }
}

bool same_handle(const Zel_Obj &a, const Zel_Obj &b)
{
    return memcmp(&a, &b, sizeof a) == 0;
}

class OspfProcessTag : public HostTest {
protected:
    // An IGRP router with one process per entry, each with that OSPF
    // table or without one.
    velk::ObjectId router(const std::string &name,
                          const std::vector<std::optional<Table>> &processes)
    {
        std::vector<Row> procs;
        for (const std::optional<Table> &t : processes)
            procs.push_back(process_row(t));
        velk::ObjectId id = host.add_object(name, "igrp_router");
        host.attributes(id).set("IGRP Parameters", igrp_model::igrp_parameters(std::move(procs)));
        return id;
    }

    int convert(velk::ObjectId target, velk::ObjectId source)
    {
        return host.convert(entry, igrp_redist_ospf_process_tag_convert, target, source);
    }

    std::string tag(velk::ObjectId id, int process, int row)
    {
        return show(host.lookup(id, ospf_path(process) + " [" + std::to_string(row) +
                                        "].Process Tag"));
    }

    // Every host call made while tracing whose name starts with prefix.
    std::vector<velk::TraceEntry> calls(const std::string &prefix) const
    {
        std::vector<velk::TraceEntry> out;
        for (const velk::TraceEntry &t : host.trace())
            if (t.call.compare(0, prefix.size(), prefix) == 0)
                out.push_back(t);
        return out;
    }

    // The OSPF table of a process, read as a caller of the ip_protocol_
    // routines would; the caller owns it.
    Zel_Obj read_table(velk::ObjectId id, int process)
    {
        Zel_Obj table = Zel_Obj_Invalid_Get();
        EXPECT_EQ(Zel_Obj_Attr_Get(host.handle(id), ospf_path(process).c_str(), &table), 1);
        return table;
    }
};

// ---------------------------------------------------------------------------
// igrp_redist_ospf_process_tag_convert

TEST_F(OspfProcessTag, CopiesEachTagAsTextExceptOneReadingExactlyZero)
{
    struct Case {
        Value tag;             // the source row's tag
        std::string expected;  // the target row's tag afterwards
    };
    const Case cases[] = {
        {Value::symbol("0"), "symbol keep"},  // skipped: the target keeps its own
        {Value::integer(0), "symbol keep"},
        {Value::symbol("00"), "symbol 00"},  // only the one-character "0" is skipped
        {Value::symbol(" 0"), "symbol  0"},
        {Value::symbol("0 "), "symbol 0 "},
        {Value::symbol(""), "symbol "},
        {Value::symbol("ospf-7"), "symbol ospf-7"},
        {Value::integer(-5), "symbol -5"},  // an integer goes over as its decimal text
        {Value::integer(7), "symbol 7"},
        {Value::integer(INT_MAX), "symbol 2147483647"},
        {Value::integer(INT_MIN), "symbol -2147483648"},
        {Value::symbol(std::string(1023, 't')), "symbol " + std::string(1023, 't')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show(&c.tag).substr(0, 40));
        velk::ObjectId target = router("target", {ospf({Value::symbol("keep")})});
        velk::ObjectId source = router("source", {ospf({c.tag})});
        const Row before = host.attributes(source);
        EXPECT_EQ(convert(target, source), 1);
        EXPECT_EQ(tag(target, 0, 0), c.expected);
        EXPECT_EQ(show(host.lookup(target, ospf_path(0) + " [0].Process ID")), "integer 100");
        EXPECT_EQ(host.attributes(source), before);
    }
}

TEST_F(OspfProcessTag, WritesEachTagAsTextAlsoWhenReadAsAnInteger)
{
    velk::ObjectId target = router("target", {ospf({Value::integer(1), Value::integer(2)})});
    velk::ObjectId source = router("source", {ospf({Value::integer(-5), Value::symbol("x")})});
    host.set_tracing(true);
    convert(target, source);
    std::vector<std::string> written;
    for (const velk::TraceEntry &t : calls("Zel_Obj_Attr_Set"))
        if (t.path == "Process Tag")
            written.push_back(t.text);
    EXPECT_EQ(written, (std::vector<std::string>{"-5", "x"}));
    EXPECT_EQ(tag(target, 0, 0), "integer -5");
    EXPECT_EQ(tag(target, 0, 1), "symbol x");
}

TEST_F(OspfProcessTag, RowsArePairedByPositionOverTheSourceRowsOnly)
{
    struct Case {
        const char *what;
        int source_rows, target_rows;
        std::vector<std::string> expected;  // the target's tags afterwards
    };
    const Case cases[] = {
        {"source longer", 3, 2, {"symbol s0", "symbol s1"}},
        {"target longer", 2, 3, {"symbol s0", "symbol s1", "symbol t2"}},
        {"source empty", 0, 2, {"symbol t0", "symbol t1"}},
        {"target empty", 2, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::optional<Value>> s, t;
        for (int i = 0; i < c.source_rows; ++i)
            s.push_back(Value::symbol("s" + std::to_string(i)));
        for (int i = 0; i < c.target_rows; ++i)
            t.push_back(Value::symbol("t" + std::to_string(i)));
        velk::ObjectId target = router("target", {ospf(t)});
        velk::ObjectId source = router("source", {ospf(s)});
        convert(target, source);
        const Value *table = host.lookup(target, ospf_path(0));
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(table->as_table().rows.size(), c.expected.size()) << "rows added or lost";
        for (int i = 0; i < static_cast<int>(c.expected.size()); ++i)
            EXPECT_EQ(tag(target, 0, i), c.expected[i]) << "row " << i;
    }
}

TEST_F(OspfProcessTag, SkipsMissingRowsAndUnreadableTagsAndGoesOn)
{
    Table s = ospf({Value::symbol("a"), std::nullopt, Value::symbol("c"),
                    Value::symbol("d").set_unreadable(), Value::symbol("e"),
                    Value::integer(6).set_unreadable(), Value::symbol("g")});
    s.rows[4]->erase("Process Tag");  // a row without a tag
    velk::ObjectId source = router("source", {s});
    velk::ObjectId target = router(
        "target", {ospf({Value::symbol("t0"), Value::symbol("t1"), std::nullopt,
                         Value::symbol("t3"), Value::symbol("t4"), Value::symbol("t5"),
                         Value::symbol("t6")})});
    host.set_tracing(true);
    convert(target, source);

    EXPECT_EQ(tag(target, 0, 0), "symbol a");
    EXPECT_EQ(tag(target, 0, 1), "symbol t1");  // missing in the source
    EXPECT_FALSE(host.lookup(target, ospf_path(0))->as_table().rows[2].has_value());
    EXPECT_EQ(tag(target, 0, 3), "symbol t3");  // unreadable as a symbol
    EXPECT_EQ(tag(target, 0, 4), "symbol t4");  // no tag at all
    EXPECT_EQ(tag(target, 0, 5), "symbol t5");  // unreadable as an integer
    EXPECT_EQ(tag(target, 0, 6), "symbol g");

    // Rows are counted once, in the source table; both rows of each
    // position are fetched, the source's first, also where it turns out to
    // be missing; only rows of kind 0 are asked for.
    const std::vector<velk::TraceEntry> counted = calls("Zel_Topo_Child_Count_Get");
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].kind, 0);
    const Zel_Obj source_table = counted[0].obj;
    std::vector<std::pair<bool, int>> fetched;  // (from the source table, index)
    for (const velk::TraceEntry &t : calls("Zel_Topo_Child_Get")) {
        EXPECT_EQ(t.kind, 0);
        fetched.emplace_back(same_handle(t.obj, source_table), t.index);
    }
    std::vector<std::pair<bool, int>> expected;
    for (int i = 0; i < 7; ++i) {
        expected.emplace_back(true, i);
        expected.emplace_back(false, i);
    }
    EXPECT_EQ(fetched, expected);
}

// A tag the host holds as a text is neither a symbol nor an integer: the
// host writes its characters where the number is read, which must stay
// inside the conversion's own storage (the sanitizer build checks this),
// however long the text the host holds: longer than an int, and longer
// than the tag's own storage, of which the host writes its limit.
TEST_F(OspfProcessTag, TextTagDoesNotOverrunTheNumberItIsReadInto)
{
    for (const std::string &text : {std::string("a text tag that fills more than an int"), std::string(3000, 'x')}) {
        SCOPED_TRACE(text.size());
        velk::ObjectId target = router("target", {ospf({Value::symbol("keep")})});
        velk::ObjectId source = router("source", {ospf({Value::text(text)})});
        const Row before = host.attributes(source);
        EXPECT_EQ(convert(target, source), 1);
        EXPECT_EQ(host.attributes(source), before);
    }
}

TEST_F(OspfProcessTag, ProcessWithoutAnOspfTableOnEitherSideIsSkipped)
{
    // Process 1 lacks the table in the source, 2 in the target, 3 has one
    // in the target that cannot be read, 4 one in the source.
    velk::ObjectId source = router(
        "source", {ospf({Value::symbol("s0")}), std::nullopt, ospf({Value::symbol("s2")}),
                   ospf({Value::symbol("s3")}), ospf({Value::symbol("s4")}),
                   ospf({Value::symbol("s5")})});
    velk::ObjectId target = router(
        "target", {ospf({Value::symbol("t0")}), ospf({Value::symbol("t1")}), std::nullopt,
                   ospf({Value::symbol("t3")}), ospf({Value::symbol("t4")}),
                   ospf({Value::symbol("t5")})});
    host.find(target, ospf_path(3))->set_unreadable();
    host.find(source, ospf_path(4))->set_unreadable();
    // Skipped processes leave released handles behind them: the ledger
    // (checked after every test) shows any second release or later use,
    // and any table of a skipped process left unreleased.
    EXPECT_EQ(convert(target, source), 1);
    EXPECT_EQ(tag(target, 0, 0), "symbol s0");
    EXPECT_EQ(tag(target, 1, 0), "symbol t1");
    EXPECT_EQ(host.lookup(target, ospf_path(2)), nullptr) << "no table created";
    EXPECT_EQ(tag(target, 3, 0), "symbol t3");
    EXPECT_EQ(tag(target, 4, 0), "symbol t4");
    EXPECT_EQ(tag(target, 5, 0), "symbol s5");
    EXPECT_EQ(host.live_values(), 0u);
}

TEST_F(OspfProcessTag, ReadsAndWritesTheOspfTableOfEachProcessAtItsPath)
{
    velk::ObjectId target = router("target", {ospf({Value::symbol("t")}), ospf({})});
    velk::ObjectId source = router("source", {ospf({Value::symbol("s")}), ospf({})});
    host.set_tracing(true);
    convert(target, source);
    std::vector<std::pair<bool, std::string>> reads, writes;  // (on target, path)
    for (const velk::TraceEntry &t : calls("Zel_Obj_Attr_Get"))
        if (same_handle(t.obj, host.handle(target)) || same_handle(t.obj, host.handle(source)))
            reads.emplace_back(same_handle(t.obj, host.handle(target)), t.path);
    for (const velk::TraceEntry &t : calls("Zel_Obj_Attr_Set"))
        if (t.path != "Process Tag")
            writes.emplace_back(same_handle(t.obj, host.handle(target)), t.path);
    EXPECT_EQ(reads, (std::vector<std::pair<bool, std::string>>{
                         {false, "IGRP Parameters.Processes.count"},
                         {false, ospf_path(0)},
                         {true, ospf_path(0)},
                         {false, ospf_path(1)},
                         {true, ospf_path(1)}}));
    EXPECT_EQ(writes, (std::vector<std::pair<bool, std::string>>{{true, ospf_path(0)},
                                                                  {true, ospf_path(1)}}));
    EXPECT_EQ(calls("Zel_Obj_Destroy").size(), 4u);
}

TEST_F(OspfProcessTag, NoProcessesMeansNothingReadOrWritten)
{
    struct Case {
        const char *what;
        void (*spoil)(Row &igrp_parameters);
    };
    const Case cases[] = {
        {"no processes", [](Row &p) { p.find("Processes")->as_table().rows.clear(); }},
        {"process count unreadable",
         [](Row &p) { p.find("Processes")->as_table().set_count_unreadable(); }},
        {"no process table", [](Row &p) { p.erase("Processes"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        velk::ObjectId target = router("target", {ospf({Value::symbol("t")})});
        velk::ObjectId source = router("source", {ospf({Value::symbol("s")})});
        c.spoil(igrp_model::row_at(host, source, "IGRP Parameters"));
        const Row before = host.attributes(target);
        host.set_tracing(true);
        host.clear_trace();
        EXPECT_EQ(convert(target, source), 1);
        std::vector<std::string> reads;
        for (const velk::TraceEntry &t : calls("Zel_Obj_Attr_Get"))
            reads.push_back(t.path);
        EXPECT_EQ(reads, std::vector<std::string>{"IGRP Parameters.Processes.count"});
        EXPECT_TRUE(calls("Zel_Obj_Attr_Set").empty());
        EXPECT_TRUE(calls("Zel_Topo_").empty());
        EXPECT_EQ(host.attributes(target), before);
    }
}

TEST_F(OspfProcessTag, SameObjectAsSourceAndTargetKeepsItsTags)
{
    velk::ObjectId r = router(
        "r1", {ospf({Value::symbol("a"), Value::integer(7), Value::symbol("0"),
                     Value::integer(0), std::nullopt}),
               ospf({Value::integer(-5)})});
    const Row before = host.attributes(r);
    EXPECT_EQ(convert(r, r), 1);
    EXPECT_EQ(convert(r, r), 1);
    EXPECT_EQ(host.attributes(r), before);
}

// ---------------------------------------------------------------------------
// ip_protocol_ospf_process_tag_convert and ip_protocol_zel_handles_destroy,
// called as any caller holding two OSPF tables would.

class IpProtocol : public OspfProcessTag {
protected:
    void SetUp() override { host.begin_call("ip_protocol test"); }
    void TearDown() override
    {
        host.end_call();
        OspfProcessTag::TearDown();
    }
};

TEST_F(IpProtocol, ConvertsTablesReadFromAnyAttribute)
{
    // Tables that no IGRP path leads to.
    velk::ObjectId target = host.add_object("t", "ospf_router");
    velk::ObjectId source = host.add_object("s", "ospf_router");
    host.attributes(target).set("Tags", Value::table(ospf({Value::symbol("t0"),
                                                            Value::symbol("t1")})));
    host.attributes(source).set("Tags", Value::table(ospf({Value::integer(0),
                                                            Value::integer(12)})));
    Zel_Obj t = Zel_Obj_Invalid_Get(), s = Zel_Obj_Invalid_Get();
    ASSERT_EQ(Zel_Obj_Attr_Get(host.handle(target), "Tags", &t), 1);
    ASSERT_EQ(Zel_Obj_Attr_Get(host.handle(source), "Tags", &s), 1);
    const Zel_Obj caller = t;

    ip_protocol_ospf_process_tag_convert(&t, s);
    EXPECT_TRUE(same_handle(t, caller));
    EXPECT_EQ(show(host.lookup(target, "Tags [1].Process Tag")), "symbol t1")
        << "rows changed in the copy reach the object only when written back";
    Zel_Obj_Attr_Set(host.handle(target), "Tags", &t);
    ip_protocol_zel_handles_destroy(t, s);

    EXPECT_EQ(show(host.lookup(target, "Tags [0].Process Tag")), "symbol t0");
    EXPECT_EQ(show(host.lookup(target, "Tags [1].Process Tag")), "symbol 12");
    EXPECT_EQ(host.live_values(), 0u);
}

TEST_F(IpProtocol, NullAddressOrInvalidTableTouchesNothing)
{
    struct Case {
        const char *what;
        bool null_address, target_valid, source_valid;
    };
    const Case cases[] = {
        {"null address", true, true, true},
        {"target table invalid", false, false, true},
        {"source table invalid", false, true, false},
        {"both invalid", false, false, false},
    };
    velk::ObjectId target = router("target", {ospf({Value::symbol("t")})});
    velk::ObjectId source = router("source", {ospf({Value::symbol("s")})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Obj t = c.target_valid ? read_table(target, 0) : Zel_Obj_Invalid_Get();
        Zel_Obj s = c.source_valid ? read_table(source, 0) : Zel_Obj_Invalid_Get();
        const Zel_Obj caller = t;
        host.set_tracing(true);
        host.clear_trace();
        ip_protocol_ospf_process_tag_convert(c.null_address ? nullptr : &t, s);
        host.set_tracing(false);
        EXPECT_TRUE(calls("Zel_Obj_Attr_").empty());
        EXPECT_TRUE(calls("Zel_Topo_").empty());
        EXPECT_TRUE(same_handle(t, caller));
        // Unchanged also when written back.
        if (c.target_valid)
            Zel_Obj_Attr_Set(host.handle(target), ospf_path(0).c_str(), &t);
        EXPECT_EQ(tag(target, 0, 0), "symbol t");
        ip_protocol_zel_handles_destroy(t, s);
    }
    EXPECT_EQ(host.live_values(), 0u);
}

TEST_F(IpProtocol, DestroyReleasesEachValidHandleFirstThenSecond)
{
    struct Case {
        const char *what;
        bool first_valid, second_valid;
    };
    const Case cases[] = {
        {"both invalid", false, false},
        {"first valid", true, false},
        {"second valid", false, true},
        {"both valid", true, true},
    };
    velk::ObjectId r = router("r1", {ospf({Value::symbol("a")})});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Obj first = c.first_valid ? read_table(r, 0) : Zel_Obj_Invalid_Get();
        Zel_Obj second = c.second_valid ? read_table(r, 0) : Zel_Obj_Invalid_Get();
        const std::size_t live = host.live_values();
        host.set_tracing(true);
        host.clear_trace();
        ip_protocol_zel_handles_destroy(first, second);
        host.set_tracing(false);
        std::vector<Zel_Obj> expected;
        if (c.first_valid)
            expected.push_back(first);
        if (c.second_valid)
            expected.push_back(second);
        const std::vector<velk::TraceEntry> destroyed = calls("Zel_Obj_Destroy");
        ASSERT_EQ(destroyed.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_TRUE(same_handle(destroyed[i].obj, expected[i])) << "release " << i;
        EXPECT_EQ(host.live_values(), live - expected.size());
    }
}

}  // namespace
