// SPDX-License-Identifier: MIT
// route_policy_calls_test.cpp - igrp_parameters_11_5_to_12_0_convert, call
// for call: every host call it makes, the object each names, the paths, in
// order, for a distinct source and target whose counts differ.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"
#include "trace_roles.hpp"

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

// Instances of the five listed routing sources of one process; -1 leaves
// that list out of the process altogether.
struct Counts {
    // Instances are written as bare lists, so the order matters: it has to match list_sources,
    // which is indexed in step with these fields in process and process_lines. Counts{1, 0, -1, 2,
    // 1} means one IGRP row, no EIGRP rows, no IS-IS list, two RIP rows and one OSPF row.
    int igrp, eigrp, isis, rip, ospf;
};

Row process(const Counts &c)
{
    Row protocols;
    // Each single source gets one row, and its "Route Map" holds the source's own name, so a
    // copied value tells where it was taken from. The listed sources below follow the same scheme.
    for (const char *s : single_sources)
        protocols.set(s, one_row(Row().with("Route Map", Value::text(s))));
    const int n[] = {c.igrp, c.eigrp, c.isis, c.rip, c.ospf};
    for (int k = 0; k < 5; ++k) {
        // -1 and 0 are different cases. For -1 the list does not exist and reading its count
        // fails; for 0 an empty table is set, so the read succeeds and there is just nothing to
        // copy.
        if (n[k] < 0)
            continue;
        Table t;
        for (int i = 0; i < n[k]; ++i)
            t.add(Row().with("Route Map", Value::text(list_sources[k])));
        protocols.set(list_sources[k], Value::table(std::move(t)));
    }
    return igrp_model::process_row(std::move(protocols));
}

// Builds routers whose process lists have chosen sizes, runs the conversion on them and returns
// the trace as text lines that the tests compare in full, so an extra, absent or reordered call
// fails.
class RoutePolicyCalls : public HostTest {
protected:
    velk::ObjectId router(const char *name, const std::vector<Counts> &processes,
                          bool routing_parameters, bool igrp_parameters = true)
    {
        velk::ObjectId id = host.add_object(name, "igrp_router");
        // An empty row is enough, as the conversion only asks whether this attribute exists.
        if (routing_parameters)
            host.attributes(id).set("IP Routing Parameters", one_row(Row()));
        if (igrp_parameters) {
            std::vector<Row> procs;
            for (const Counts &c : processes)
                procs.push_back(process(c));
            host.attributes(id).set("IGRP Parameters", igrp_model::igrp_parameters(std::move(procs)));
        }
        return id;
    }

    std::vector<std::string> run(velk::ObjectId target, velk::ObjectId source)
    {
        igrp_test::TraceRoles roles;
        // The trace lines show objects by these names instead of by handle. When both ids are the
        // same only "target" is given, since one handle can have only one name.
        roles.name(host.handle(target), "target");
        if (source != target)
            roles.name(host.handle(source), "source");
        // Turned on after the routers are built and off right after the call, so the lines cover
        // the conversion alone.
        host.set_tracing(true);
        EXPECT_EQ(host.convert("igrp_parameters_11_5_to_12_0_convert",
                               igrp_parameters_11_5_to_12_0_convert, target, source), 1);
        host.set_tracing(false);
        return roles.lines(host.trace());
    }
};

// The calls that open every full run. The figure after the equals sign is the result of the call
// and not the value read: it is 1 for the process count even with two or twelve processes.
const std::string start[] = {
    R"~(Obj_Attr_Exists(target, "IP Routing Parameters") = 1)~",
    R"~(Obj_Attr_Exists(source, "IGRP Parameters") = 1)~",
    R"~(Obj_Attr_Get(source, "IGRP Parameters.Processes.count") = 1)~",
};

// The lines of one process of the source, the counts of whose lists are
// given (-1: the list is missing and its count read fails).
std::vector<std::string> process_lines(int p, const Counts &c)
{
    // Builds the expected lines for a process: three copies for the single sources, then for each
    // list its count read followed by one copy per row. Counts{0, 0, 1, 0, 0} gives 3 + 5 + 1 = 9
    // lines.
    const std::string prefix = "IGRP Parameters.Processes [" + std::to_string(p) +
                               "].Process Parameters.Redistribution.Routing Protocols.";
    auto copy = [&](const std::string &place) {
        return "Obj_Attr_Set_From_Obj_Attr(target, \"" + prefix + place +
               ".Route Map / Route Policy\", source, \"" + prefix + place + ".Route Map\")";
    };
    std::vector<std::string> out;
    for (const char *s : single_sources)
        out.push_back(copy(s));
    const int n[] = {c.igrp, c.eigrp, c.isis, c.rip, c.ospf};
    for (int k = 0; k < 5; ++k) {
        // The count is asked for even when the list is missing, so this line is always expected;
        // only its result differs. The loop below runs zero times for both -1 and 0.
        out.push_back("Obj_Attr_Get(source, \"" + prefix + list_sources[k] + ".count\") = " +
                      (n[k] < 0 ? "0" : "1"));
        for (int i = 0; i < n[k]; ++i)
            out.push_back(copy(std::string(list_sources[k]) + " [" + std::to_string(i) + "]"));
    }
    return out;
}

TEST_F(RoutePolicyCalls, DistinctSourceWithOtherCountsThanTheTarget)
{
    // The target has one process with other list counts: every count is
    // the source's, and every copy names the target, then the source.
    velk::ObjectId target = router("t", {Counts{3, 3, 3, 3, 3}}, true);
    // The source has two processes and the target only one, and no list but by chance of the same
    // size. It also has no "IP Routing Parameters", which must not matter because only the target
    // is asked for them.
    velk::ObjectId source = router("s", {Counts{1, 0, -1, 2, 1}, Counts{0, 1, 0, 0, 0}}, false);
    const std::string p0 =
        "IGRP Parameters.Processes [0].Process Parameters.Redistribution.Routing Protocols.";
    const std::string p1 =
        "IGRP Parameters.Processes [1].Process Parameters.Redistribution.Routing Protocols.";
    auto copy = [](const std::string &place) {
        return "Obj_Attr_Set_From_Obj_Attr(target, \"" + place +
               ".Route Map / Route Policy\", source, \"" + place + ".Route Map\")";
    };
    // The lines are spelled out here rather than taken from process_lines, which makes this an
    // independent check of that helper's order. There are 3 opening lines, 12 for process 0 and 9
    // for process 1, 24 in all.
    std::vector<std::string> want(std::begin(start), std::end(start));
    for (const std::string &line : {
             copy(p0 + "Directly Connected"),
             copy(p0 + "Static"),
             copy(p0 + "BGP"),
             "Obj_Attr_Get(source, \"" + p0 + "IGRP.count\") = 1",
             copy(p0 + "IGRP [0]"),
             "Obj_Attr_Get(source, \"" + p0 + "EIGRP.count\") = 1",
             "Obj_Attr_Get(source, \"" + p0 + "IS-IS.count\") = 0",
             "Obj_Attr_Get(source, \"" + p0 + "RIP.count\") = 1",
             copy(p0 + "RIP [0]"),
             copy(p0 + "RIP [1]"),
             "Obj_Attr_Get(source, \"" + p0 + "OSPF.count\") = 1",
             copy(p0 + "OSPF [0]"),
             copy(p1 + "Directly Connected"),
             copy(p1 + "Static"),
             copy(p1 + "BGP"),
             "Obj_Attr_Get(source, \"" + p1 + "IGRP.count\") = 1",
             "Obj_Attr_Get(source, \"" + p1 + "EIGRP.count\") = 1",
             copy(p1 + "EIGRP [0]"),
             "Obj_Attr_Get(source, \"" + p1 + "IS-IS.count\") = 1",
             "Obj_Attr_Get(source, \"" + p1 + "RIP.count\") = 1",
             "Obj_Attr_Get(source, \"" + p1 + "OSPF.count\") = 1",
         })
        want.push_back(line);
    EXPECT_TRACE(want, run(target, source));
}

TEST_F(RoutePolicyCalls, TwelveProcessesWithTwoDigitIndices)
{
    // Source and target both have twelve processes; their list counts
    // differ.  The paths of processes 10 and 11 are the longest formed.
    std::vector<Counts> source_procs, target_procs;
    // Processes 0 to 9 have empty lists and give 8 lines each. The last two have 7 listed rows and
    // give 15 each, so 3 + 80 + 30 = 113 lines are expected.
    for (int p = 0; p < 12; ++p) {
        source_procs.push_back(p < 10 ? Counts{0, 0, 0, 0, 0} : Counts{1, 2, 1, 1, 2});
        target_procs.push_back(Counts{2, 2, 2, 2, 2});
    }
    velk::ObjectId target = router("t", target_procs, true);
    velk::ObjectId source = router("s", source_procs, false);
    std::vector<std::string> want(std::begin(start), std::end(start));
    for (int p = 0; p < 12; ++p)
        for (const std::string &line : process_lines(p, source_procs[p]))
            want.push_back(line);
    EXPECT_TRACE(want, run(target, source));
    // Looks at a value as well as the calls: the last row of the last process must have received
    // the text that process stored for its source.
    EXPECT_EQ(at(target, "IGRP Parameters.Processes [11].Process Parameters.Redistribution."
                         "Routing Protocols.OSPF [1].Route Map / Route Policy"),
              Value::text("OSPF"));
}

TEST_F(RoutePolicyCalls, EndsAtTheFirstAttributeMissing)
{
    struct Case {
        const char *what;
        // The flags come in the order in which router takes them, first for the target and then
        // for the source.
        bool target_routing, target_igrp, source_routing, source_igrp;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        // The target lacks "IP Routing Parameters", the source has it.
        {"target without routing parameters", false, true, true, true,
         {R"~(Obj_Attr_Exists(target, "IP Routing Parameters") = 0)~"}},
        // The source lacks "IGRP Parameters", the target has them.
        {"source without IGRP parameters", true, true, true, false,
         {R"~(Obj_Attr_Exists(target, "IP Routing Parameters") = 1)~",
          R"~(Obj_Attr_Exists(source, "IGRP Parameters") = 0)~"}},
        // The target lacks "IGRP Parameters": not asked of the target.
        {"target without IGRP parameters", true, false, false, true,
         {R"~(Obj_Attr_Exists(target, "IP Routing Parameters") = 1)~",
          R"~(Obj_Attr_Exists(source, "IGRP Parameters") = 1)~",
          R"~(Obj_Attr_Get(source, "IGRP Parameters.Processes.count") = 1)~"}},
    };
    for (const Case &c : cases) {
        // All cases share one test, so this adds the case's description to any failure inside the
        // loop.
        SCOPED_TRACE(c.what);
        velk::ObjectId target = router("t", {Counts{1, 1, 1, 1, 1}}, c.target_routing, c.target_igrp);
        // The source has no processes, so when it does have "IGRP Parameters" the count read is
        // the last call: the count is 0 and no process is visited.
        velk::ObjectId source = router("s", {}, c.source_routing, c.source_igrp);
        // The same host serves all cases and its trace accumulates, so the previous case's calls
        // have to be dropped first.
        host.clear_trace();
        EXPECT_TRACE(c.want, run(target, source));
    }
}

TEST_F(RoutePolicyCalls, OneObjectIsBothTargetAndSource)
{
    velk::ObjectId r = router("r", {Counts{0, 0, 1, 0, 0}}, true);
    // run is not used because it would label the handle "target"; here the one object gets a
    // neutral name for both of its roles.
    igrp_test::TraceRoles roles;
    roles.name(host.handle(r), "router");
    host.set_tracing(true);
    host.convert("igrp_parameters_11_5_to_12_0_convert", igrp_parameters_11_5_to_12_0_convert, r, r);
    std::vector<std::string> want;
    for (const std::string &line : process_lines(0, Counts{0, 0, 1, 0, 0}))
        want.push_back(line);
    // The opening lines are put in front afterwards, so that the renaming below covers them
    // together with the process lines.
    want.insert(want.begin(), std::begin(start), std::end(start));
    // Every "target" and "source" in the expected lines becomes "router", since both roles have
    // one handle. The inner loop searches again from the start after each replacement and ends
    // because "router" contains neither word.
    for (std::string &line : want)
        for (const char *role : {"target", "source"})
            for (std::size_t at; (at = line.find(role)) != std::string::npos;)
                line.replace(at, std::string(role).size(), "router");
    EXPECT_TRACE(want, roles.lines(host.trace()));
}

}  // namespace
