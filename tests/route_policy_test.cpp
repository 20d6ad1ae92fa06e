// SPDX-License-Identifier: MIT
// Route map to route policy renaming across every IGRP process and every
// redistributed routing source.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"

#include <string>
#include <utility>
#include <vector>

using igrp_model::list_sources;
using igrp_model::one_row;
using igrp_model::single_sources;
using velk::Row;
using velk::Table;
using velk::Value;

namespace {

// Runs the 11.5 to 12.0 conversion on routers built in memory and checks it two ways: by the
// values in the model afterwards and by the copy calls in the host's trace. A vector of Lists
// gives the instance counts per process; router() builds a model from it, and expect_converted()
// walks the same vector to know which places to compare. convert() takes the target first and the
// source second, and passing one object as both converts in place. A test that reads copies() has
// to turn tracing on before it converts.
const char *const entry = "igrp_parameters_11_5_to_12_0_convert";

// Instances of each listed routing source in one process.
struct Lists {
    // The order of these fields is the order of list_sources, and tests fill them by position:
    // Lists{2, 0, 3, 1, 1} means two IGRP, no EIGRP, three IS-IS, one RIP and one OSPF. The
    // defaults give EIGRP and OSPF two instances, so an index above 0 is exercised without asking
    // for it.
    int igrp = 1, eigrp = 2, isis = 1, rip = 1, ospf = 2;
};

// Route map texts name their place, so a copy to the wrong place shows.
Value route_map_rows(const std::string &tag, int n)
{
    // With n of 0 the result is still a table, one without rows. An empty list and a missing list
    // are therefore different models, and each has its own test.
    Table t;
    for (int i = 0; i < n; ++i)
        t.add(Row()
                  .with("Route Map", Value::text(tag + " [" + std::to_string(i) + "]"))
                  .with("Metric", Value::integer(100 + i)));
    return Value::table(std::move(t));
}

Row process_row(const std::string &tag, const Lists &n)
{
    Row protocols;
    // The three single sources hold symbols while the lists hold texts, so both value types go
    // through the copy.
    for (const char *s : single_sources)
        protocols.set(s, one_row(Row().with("Route Map", Value::symbol(tag + " " + s))));
    // Must stay in the order of list_sources, because the loop pairs the two arrays by index.
    const int counts[] = {n.igrp, n.eigrp, n.isis, n.rip, n.ospf};
    for (int k = 0; k < 5; ++k)
        protocols.set(list_sources[k], route_map_rows(tag + " " + list_sources[k], counts[k]));
    // The qualifier is needed to reach the shared builder, as this function has the same name.
    return igrp_model::process_row(std::move(protocols));
}

Value igrp_parameters(const std::string &tag, const std::vector<Lists> &processes)
{
    std::vector<Row> procs;
    // The process index becomes part of the tag: IS-IS instance 2 in process 1 of router r1 holds
    // "r1 p1 IS-IS [2]".
    for (std::size_t p = 0; p < processes.size(); ++p)
        procs.push_back(process_row(tag + " p" + std::to_string(p), processes[p]));
    return igrp_model::igrp_parameters(std::move(procs));
}

// The trailing dot lets a place name be appended directly, and lets a test cut the whole prefix
// off a traced path by its length.
std::string block(int process) { return igrp_model::routing_protocols_path(process) + "."; }

class RoutePolicy : public HostTest {
protected:
    velk::ObjectId router(const std::string &name, const std::vector<Lists> &processes,
                          bool routing_parameters = true)
    {
        velk::ObjectId id = host.add_object(name, "igrp_router");
        // The conversion looks for this attribute on the target; a source can do without it.
        if (routing_parameters)
            host.attributes(id).set("IP Routing Parameters",
                                    one_row(Row().with("Router ID", Value::text("10.0.0.1"))));
        host.attributes(id).set("IGRP Parameters", igrp_parameters(name, processes));
        return id;
    }

    int convert(velk::ObjectId target, velk::ObjectId source)
    {
        return host.convert(entry, igrp_parameters_11_5_to_12_0_convert, target, source);
    }

    // (target path, source path) of every copy the conversion asked for.
    std::vector<std::pair<std::string, std::string>> copies() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        // The trace holds other host calls too, so it is filtered by name; the order of the calls
        // is kept.
        for (const velk::TraceEntry &t : host.trace())
            if (t.call == "Zel_Obj_Attr_Set_From_Obj_Attr")
                out.emplace_back(t.path, t.source_path);
        return out;
    }

    // Every routing source of every process of target carries the route
    // map that source holds at the same place.
    void expect_converted(velk::ObjectId target, velk::ObjectId source,
                          const std::vector<Lists> &processes)
    {
        for (int p = 0; p < static_cast<int>(processes.size()); ++p) {
            // Places are collected without a process prefix, singles first, then one "[i]" entry
            // for each instance that the counts promise.
            std::vector<std::string> places(std::begin(single_sources),
                                            std::end(single_sources));
            const int counts[] = {processes[p].igrp, processes[p].eigrp, processes[p].isis,
                                  processes[p].rip, processes[p].ospf};
            for (int k = 0; k < 5; ++k)
                for (int i = 0; i < counts[k]; ++i)
                    places.push_back(std::string(list_sources[k]) + " [" + std::to_string(i) +
                                     "]");
            for (const std::string &place : places) {
                const std::string path = block(p) + place + ".Route Map";
                // A path missing on either side fails inside at(), so two absent values cannot
                // pass as equal.
                EXPECT_EQ(at(target, path + " / Route Policy"), at(source, path)) << path;
            }
        }
    }
};

TEST_F(RoutePolicy, CopiesEveryRoutingSourceOfEveryProcessInPlace)
{
    // The middle process differs from its neighbours in four of the five counts, so a count
    // carried over from another process would show.
    const std::vector<Lists> processes = {Lists{}, Lists{2, 0, 3, 1, 1}, Lists{}};
    velk::ObjectId r = router("r1", processes);
    EXPECT_EQ(convert(r, r), 1);
    expect_converted(r, r, processes);
    // Old attributes stay where they were.
    EXPECT_EQ(at(r, block(1) + "IS-IS [2].Route Map"), Value::text("r1 p1 IS-IS [2]"));
    EXPECT_TRUE(host.warnings().empty());
}

TEST_F(RoutePolicy, CopiesFromADistinctSourceAndLeavesItUntouched)
{
    const std::vector<Lists> processes = {Lists{}, Lists{}};
    velk::ObjectId target = router("target", processes);
    velk::ObjectId source = router("source", processes, false);
    // A copy by value, taken before the call, to compare the source with afterwards.
    const Row before = host.attributes(source);
    EXPECT_EQ(convert(target, source), 1);
    expect_converted(target, source, processes);
    // The tag begins with the router's name, so a value taken from the target's own route map
    // would read "target p0 BGP".
    EXPECT_EQ(at(target, block(0) + "BGP.Route Map / Route Policy"),
              Value::symbol("source p0 BGP"));
    EXPECT_EQ(host.attributes(source), before);
}

TEST_F(RoutePolicy, SinglesComeBeforeListsInTheirOrderForEachProcess)
{
    // Process 0 gives 3 + 1 + 1 + 1 + 1 + 2 = 9 copies, and process 1 gives 3 + 1 = 4.
    velk::ObjectId r = router("r1", {Lists{1, 1, 1, 1, 2}, Lists{0, 0, 0, 0, 1}});
    host.set_tracing(true);
    convert(r, r);

    std::vector<std::string> expected;
    const std::vector<std::vector<std::string>> places = {
        {"Directly Connected", "Static", "BGP", "IGRP [0]", "EIGRP [0]", "IS-IS [0]",
         "RIP [0]", "OSPF [0]", "OSPF [1]"},
        {"Directly Connected", "Static", "BGP", "OSPF [0]"}};
    std::vector<std::pair<std::string, std::string>> want;
    for (int p = 0; p < 2; ++p)
        for (const std::string &place : places[p]) {
            const std::string path = block(p) + place + ".Route Map";
            want.emplace_back(path + " / Route Policy", path);
        }
    // Comparing whole vectors checks the order and also rules out extra copies.
    EXPECT_EQ(copies(), want);

    // The paths are formatted exactly so: one space before each index.
    const std::string second_ospf =
        "IGRP Parameters.Processes [0].Process Parameters.Redistribution."
        "Routing Protocols.OSPF [1].Route Map";
    // Index 8 is the ninth copy, the last one of process 0.
    EXPECT_EQ(copies().at(8), std::make_pair(second_ospf + " / Route Policy", second_ospf));
}

TEST_F(RoutePolicy, NothingHappensWithoutTheAttributesItNeeds)
{
    struct Case {
        const char *what;
        bool target_routing_parameters;
        bool source_igrp_parameters;
    };
    // Each case takes away one attribute and leaves the other in place, so either one alone must
    // stop the copying.
    for (const Case c : {Case{"target lacks IP Routing Parameters", false, true},
                         Case{"source lacks IGRP Parameters", true, false}}) {
        SCOPED_TRACE(c.what);
        velk::ObjectId target = router("t", {Lists{}}, c.target_routing_parameters);
        velk::ObjectId source = router("s", {Lists{}});
        if (!c.source_igrp_parameters)
            host.attributes(source).erase("IGRP Parameters");
        const Row before = host.attributes(target);
        host.set_tracing(true);
        // Tracing stays on from the first case into the second, so earlier entries are dropped
        // just before the call.
        host.clear_trace();
        EXPECT_EQ(convert(target, source), 1);
        EXPECT_TRUE(copies().empty());
        EXPECT_EQ(host.attributes(target), before);
    }
}

TEST_F(RoutePolicy, ProcessCountOfZeroMakesNoCopies)
{
    // "IGRP Parameters" and its "Processes" table are present here, but the table has no rows.
    velk::ObjectId r = router("r1", {});
    const Row before = host.attributes(r);
    host.set_tracing(true);
    EXPECT_EQ(convert(r, r), 1);
    EXPECT_TRUE(copies().empty());
    EXPECT_EQ(host.attributes(r), before);
}

TEST_F(RoutePolicy, EmptyListIsSkippedAndTheNextSourceFollows)
{
    const std::vector<Lists> processes = {Lists{1, 2, 0, 1, 1}};
    velk::ObjectId r = router("r1", processes);
    host.set_tracing(true);
    convert(r, r);
    expect_converted(r, r, processes);
    for (const auto &c : copies())
        EXPECT_EQ(c.second.find("IS-IS ["), std::string::npos) << c.second;
    // Three singles, then one IGRP, two EIGRP, one RIP and one OSPF: 8 copies, with nothing for
    // IS-IS.
    EXPECT_EQ(copies().size(), 3u + 1 + 2 + 1 + 1);
}

// A count that cannot be read counts as none: the copies never name
// instances that the source does not have, nor reuse the count of the list
// before it (EIGRP has two instances here).
TEST_F(RoutePolicy, ListWhoseCountCannotBeReadIsSkipped)
{
    struct Case {
        const char *what;
        void (*spoil)(Row &protocols);
    };
    const Case cases[] = {
        {"count unreadable",
         [](Row &p) { p.find("IS-IS")->as_table().set_count_unreadable(); }},
        {"list unreadable", [](Row &p) { p.find("IS-IS")->set_unreadable(); }},
        {"list missing", [](Row &p) { p.erase("IS-IS"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        velk::ObjectId r = router(std::string("r-") + c.what, {Lists{1, 2, 1, 1, 1}});
        // A reference into the host's own model, so spoiling it changes what the conversion will
        // read.
        Row &protocols = igrp_model::row_at(host, r, igrp_model::routing_protocols_path(0));
        c.spoil(protocols);
        host.set_tracing(true);
        host.clear_trace();
        convert(r, r);
        std::vector<std::string> sources;
        for (const auto &copy : copies())
            sources.push_back(copy.second.substr(block(0).size()));
        EXPECT_EQ(sources, (std::vector<std::string>{
                               "Directly Connected.Route Map", "Static.Route Map",
                               "BGP.Route Map", "IGRP [0].Route Map", "EIGRP [0].Route Map",
                               "EIGRP [1].Route Map", "RIP [0].Route Map",
                               "OSPF [0].Route Map"}));
        EXPECT_EQ(at(r, block(0) + "RIP [0].Route Map / Route Policy"),
                  at(r, block(0) + "RIP [0].Route Map"));
    }
}

TEST_F(RoutePolicy, CallingTwiceGivesTheSameModelAsOnce)
{
    const std::vector<Lists> processes = {Lists{}, Lists{0, 1, 2, 0, 3}};
    // Both routers get the same name because it is part of every route map text; different names
    // would make the models differ from the start.
    velk::ObjectId once = router("r", processes);
    velk::ObjectId twice = router("r", processes);
    convert(once, once);
    convert(twice, twice);
    convert(twice, twice);
    EXPECT_EQ(host.attributes(twice), host.attributes(once));
}

}  // namespace
