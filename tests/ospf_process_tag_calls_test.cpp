// SPDX-License-Identifier: MIT
// ospf_process_tag_calls_test.cpp - igrp_redist_ospf_process_tag_convert and
// its two routines, call for call: the tables read from each side for each
// process, the rows fetched and tested, the tags read and written, the
// write-back and the releases, in order.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"
#include "ip_protocol.h"
#include "trace_roles.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

using igrp_model::ospf_path;
using velk::Row;
using velk::Table;
using velk::Value;

namespace {

// OSPF rows from tags; nullopt is a row held as missing.
Table ospf(const std::vector<std::optional<Value>> &tags)
{
    // Rows are put under kind 0, the kind that the expected Topo_Child lines pass after the table;
    // the number after it is the row index.
    Table t(0);
    for (const auto &tag : tags) {
        // A missing row still takes a position, so the tags after it keep their index: in process
        // 0 below, -5 stays at row 2 behind the missing row 1.
        if (tag)
            t.add(Row().with("Process Tag", *tag));
        else
            t.add_missing();
    }
    return t;
}

// Builds routers from lists of OSPF tables and turns the traced handles into readable names, so
// that a test can write down the expected calls before any handle exists.
class OspfCalls : public HostTest {
protected:
    // Entry n of processes becomes process n. A nullopt entry leaves the "OSPF" attribute out
    // altogether, so reading its path gives 0, whereas an empty table would still be read
    // successfully.
    velk::ObjectId router(const char *name, const std::vector<std::optional<Table>> &processes)
    {
        std::vector<Row> procs;
        for (const auto &t : processes) {
            // The row is added even when it has no table; otherwise later processes would move
            // down and no longer match their ospf_path number.
            Row protocols;
            if (t)
                protocols.set("OSPF", Value::table(*t));
            procs.push_back(igrp_model::process_row(std::move(protocols)));
        }
        velk::ObjectId id = host.add_object(name, "igrp_router");
        host.attributes(id).set("IGRP Parameters", igrp_model::igrp_parameters(std::move(procs)));
        return id;
    }

    // Names the tables read "<side> OSPF <process>".
    igrp_test::TraceRoles roles{[](const std::string &from, const std::string &path) {
        // Finds the process number by building each candidate path and comparing, so the name
        // follows whatever form ospf_path gives. Numbers 0 to 99 are tried, well above the 14
        // processes used here.
        for (int p = 0; p < 100; ++p)
            if (path == ospf_path(p))
                return from + " OSPF " + std::to_string(p);
        // Any other path is shown in quotes, so an unexpected read stays recognisable when the
        // traces are compared.
        return from + " \"" + path + "\"";
    }};
};

// Follows one conversion through each way a process or row can drop out. Processes 10 and 11 also
// make the paths carry a two-digit number, and processes 12 and 13 exist in the target alone, so
// no expected line mentions them.
TEST_F(OspfCalls, DistinctSourceTwelveProcessesRowsMissingOnEitherSide)
{
    // The source has 12 processes, the target 14: the source's count rules.
    std::vector<std::optional<Table>> s(12), t(14);
    // Process 0: the source has six rows, the target five.
    s[0] = ospf({Value::symbol("ospf-7"), std::nullopt, Value::integer(-5), Value::symbol("0"),
                 Value::integer(1).set_unreadable(), Value::symbol("w")});
    // One row fewer than the source: the fetch at index 5 gives an invalid handle, and the
    // source's "w" is never read.
    t[0] = ospf({Value::integer(1), Value::integer(2), Value::integer(3), Value::integer(4),
                 Value::integer(5)});
    // Processes 1 to 9: the source has no OSPF table; the target does.
    for (int p = 1; p < 14; ++p)
        t[p] = ospf({Value::integer(p)});
    // Process 10: the target lacks the table.
    s[10] = ospf({Value::symbol("x")});
    // Undoes what the loop stored for process 10. The source table has been read by the time the
    // target's read fails, so it has to be released on its own.
    t[10].reset();
    // Process 11: the target's first row is missing.
    s[11] = ospf({Value::symbol("y"), Value::symbol("z")});
    // Row 0 is missing, so the source's "y" is not even read, while row 1 must still be reached
    // and have its 0 replaced by "z".
    t[11] = ospf({std::nullopt, Value::integer(0)});
    velk::ObjectId target = router("t", t);
    velk::ObjectId source = router("s", s);

    // For each process the source table is read first and the target's only if that succeeds. A
    // tag is tried as a symbol, then as an integer only when the symbol read returns 0: -5 fails
    // the first, passes the second and is written as "-5". The write-back comes before the
    // releases because it needs the target table's handle still alive.
    std::vector<std::string> want = {
        R"~(Obj_Attr_Get(source, "IGRP Parameters.Processes.count") = 1)~",
        "Obj_Attr_Get(source, \"" + ospf_path(0) + "\") = 1 -> source OSPF 0",
        "Obj_Attr_Get(target, \"" + ospf_path(0) + "\") = 1 -> target OSPF 0",
        "Obj_Invalid(target OSPF 0) = 0",
        "Obj_Invalid(source OSPF 0) = 0",
        "Topo_Child_Count_Get(source OSPF 0, 0) = 6",
        // a symbol tag
        "Topo_Child_Get(source OSPF 0, 0, 0) -> source OSPF 0 [0]",
        "Topo_Child_Get(target OSPF 0, 0, 0) -> target OSPF 0 [0]",
        "Obj_Invalid(source OSPF 0 [0]) = 0",
        "Obj_Invalid(target OSPF 0 [0]) = 0",
        R"~(Obj_Attr_Symbol_Get(source OSPF 0 [0], "Process Tag") = 1)~",
        R"~(Obj_Attr_Set(target OSPF 0 [0], "Process Tag", "ospf-7"))~",
        // a source row missing: the target row is fetched, not tested
        "Topo_Child_Get(source OSPF 0, 0, 1) -> invalid",
        "Topo_Child_Get(target OSPF 0, 0, 1) -> target OSPF 0 [1]",
        "Obj_Invalid(invalid) = 1",
        // an integer tag, written as its text
        "Topo_Child_Get(source OSPF 0, 0, 2) -> source OSPF 0 [2]",
        "Topo_Child_Get(target OSPF 0, 0, 2) -> target OSPF 0 [2]",
        "Obj_Invalid(source OSPF 0 [2]) = 0",
        "Obj_Invalid(target OSPF 0 [2]) = 0",
        R"~(Obj_Attr_Symbol_Get(source OSPF 0 [2], "Process Tag") = 0)~",
        R"~(Obj_Attr_Get(source OSPF 0 [2], "Process Tag") = 1)~",
        R"~(Obj_Attr_Set(target OSPF 0 [2], "Process Tag", "-5"))~",
        // "0": read, not written
        "Topo_Child_Get(source OSPF 0, 0, 3) -> source OSPF 0 [3]",
        "Topo_Child_Get(target OSPF 0, 0, 3) -> target OSPF 0 [3]",
        "Obj_Invalid(source OSPF 0 [3]) = 0",
        "Obj_Invalid(target OSPF 0 [3]) = 0",
        R"~(Obj_Attr_Symbol_Get(source OSPF 0 [3], "Process Tag") = 1)~",
        // a tag that reads neither way
        "Topo_Child_Get(source OSPF 0, 0, 4) -> source OSPF 0 [4]",
        "Topo_Child_Get(target OSPF 0, 0, 4) -> target OSPF 0 [4]",
        "Obj_Invalid(source OSPF 0 [4]) = 0",
        "Obj_Invalid(target OSPF 0 [4]) = 0",
        R"~(Obj_Attr_Symbol_Get(source OSPF 0 [4], "Process Tag") = 0)~",
        R"~(Obj_Attr_Get(source OSPF 0 [4], "Process Tag") = 0)~",
        // past the target's last row
        "Topo_Child_Get(source OSPF 0, 0, 5) -> source OSPF 0 [5]",
        "Topo_Child_Get(target OSPF 0, 0, 5) -> invalid",
        "Obj_Invalid(source OSPF 0 [5]) = 0",
        "Obj_Invalid(invalid) = 1",
        // written back, then released: the target's first
        "Obj_Attr_Set(target, \"" + ospf_path(0) + "\", target OSPF 0)",
        "Obj_Invalid(target OSPF 0) = 0",
        "Obj_Destroy(target OSPF 0)",
        "Obj_Invalid(source OSPF 0) = 0",
        "Obj_Destroy(source OSPF 0)",
    };
    // One failed read per process and nothing more: the target's table is not asked for although
    // it exists, and with no handle obtained there is nothing to release.
    for (int p = 1; p < 10; ++p)
        want.push_back("Obj_Attr_Get(source, \"" + ospf_path(p) + "\") = 0");
    // The plain literals are wrapped in std::string because a braced list in a range-for needs a
    // single element type, and the concatenated lines are already std::string. Process 10 releases
    // its source table without an Obj_Invalid test, unlike the releases that follow a completed
    // conversion.
    for (const std::string &line : {
             "Obj_Attr_Get(source, \"" + ospf_path(10) + "\") = 1 -> source OSPF 10",
             "Obj_Attr_Get(target, \"" + ospf_path(10) + "\") = 0",
             std::string("Obj_Destroy(source OSPF 10)"),
             "Obj_Attr_Get(source, \"" + ospf_path(11) + "\") = 1 -> source OSPF 11",
             "Obj_Attr_Get(target, \"" + ospf_path(11) + "\") = 1 -> target OSPF 11",
             std::string("Obj_Invalid(target OSPF 11) = 0"),
             std::string("Obj_Invalid(source OSPF 11) = 0"),
             std::string("Topo_Child_Count_Get(source OSPF 11, 0) = 2"),
             std::string("Topo_Child_Get(source OSPF 11, 0, 0) -> source OSPF 11 [0]"),
             std::string("Topo_Child_Get(target OSPF 11, 0, 0) -> invalid"),
             std::string("Obj_Invalid(source OSPF 11 [0]) = 0"),
             std::string("Obj_Invalid(invalid) = 1"),
             std::string("Topo_Child_Get(source OSPF 11, 0, 1) -> source OSPF 11 [1]"),
             std::string("Topo_Child_Get(target OSPF 11, 0, 1) -> target OSPF 11 [1]"),
             std::string("Obj_Invalid(source OSPF 11 [1]) = 0"),
             std::string("Obj_Invalid(target OSPF 11 [1]) = 0"),
             std::string(R"~(Obj_Attr_Symbol_Get(source OSPF 11 [1], "Process Tag") = 1)~"),
             std::string(R"~(Obj_Attr_Set(target OSPF 11 [1], "Process Tag", "z"))~"),
             "Obj_Attr_Set(target, \"" + ospf_path(11) + "\", target OSPF 11)",
             std::string("Obj_Invalid(target OSPF 11) = 0"),
             std::string("Obj_Destroy(target OSPF 11)"),
             std::string("Obj_Invalid(source OSPF 11) = 0"),
             std::string("Obj_Destroy(source OSPF 11)"),
         })
        want.push_back(line);

    // Only the two routers are named by hand; table names come from the function given to roles,
    // which joins the name of the object read to the process number.
    roles.name(host.handle(target), "target").name(host.handle(source), "source");
    host.set_tracing(true);
    // The result is 1 even though processes and rows were skipped on the way.
    EXPECT_EQ(host.convert("igrp_redist_ospf_process_tag_convert",
                           igrp_redist_ospf_process_tag_convert, target, source), 1);
    EXPECT_TRACE(want, roles.lines(host.trace()));
    // Looks at the router itself rather than the trace: the row was changed in a table value, and
    // reaches the object through the write-back. The index is 1 because the missing row 0 still
    // counts.
    EXPECT_EQ(*host.lookup(target, ospf_path(11) + " [1].Process Tag"), Value::symbol("z"));
}

// The count is read successfully but is zero, so that single read is the whole trace. One router
// serves as both source and target, hence the single name.
TEST_F(OspfCalls, OneObjectWithoutProcesses)
{
    velk::ObjectId r = router("r", {});
    roles.name(host.handle(r), "router");
    host.set_tracing(true);
    host.convert("igrp_redist_ospf_process_tag_convert", igrp_redist_ospf_process_tag_convert,
                 r, r);
    EXPECT_TRACE((std::vector<std::string>{
                     R"~(Obj_Attr_Get(router, "IGRP Parameters.Processes.count") = 1)~"}),
                 roles.lines(host.trace()));
}

// The two routines called on their own, with tables invalid or not.
TEST_F(OspfCalls, RoutinesTestEachHandleBeforeUsingIt)
{
    // Two processes give two separate table values, a and b. Their tags do not matter, since no
    // case here lets the conversion get as far as the rows.
    velk::ObjectId r = router("r", {ospf({Value::symbol("a")}), ospf({Value::symbol("b")})});
    const Zel_Obj object = host.handle(r);
    roles.name(object, "router");
    const Zel_Obj invalid = Zel_Obj_Invalid_Get();
    struct Case {
        const char *what;
        bool destroy;  // ip_protocol_zel_handles_destroy, else the tag routine
        // a is the target table or the first handle, b the source table or the second.
        bool a_valid, b_valid;
        std::vector<std::string> want;
    };
    // The conversion tests the target first and stops there if it is invalid, so the source is
    // tested in the second case only. The release treats its handles independently: an invalid
    // first one does not keep the second from being released.
    const Case cases[] = {
        {"convert, target invalid", false, false, true, {"Obj_Invalid(invalid) = 1"}},
        {"convert, source invalid", false, true, false,
         {"Obj_Invalid(a) = 0", "Obj_Invalid(invalid) = 1"}},
        {"destroy, both invalid", true, false, false,
         {"Obj_Invalid(invalid) = 1", "Obj_Invalid(invalid) = 1"}},
        {"destroy, first valid", true, true, false,
         {"Obj_Invalid(a) = 0", "Obj_Destroy(a)", "Obj_Invalid(invalid) = 1"}},
        {"destroy, second valid", true, false, true,
         {"Obj_Invalid(invalid) = 1", "Obj_Invalid(b) = 0", "Obj_Destroy(b)"}},
        {"destroy, both valid", true, true, true,
         {"Obj_Invalid(a) = 0", "Obj_Destroy(a)", "Obj_Invalid(b) = 0", "Obj_Destroy(b)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Zel_Obj a = invalid, b = invalid;
        // Both tables are read anew for every case, whichever the case uses, because an earlier
        // case may have released its own.
        Zel_Obj_Attr_Get(object, ospf_path(0).c_str(), &a);
        Zel_Obj_Attr_Get(object, ospf_path(1).c_str(), &b);
        roles.name(a, "a").name(b, "b");
        // A named variable is needed because the conversion takes the address of the target
        // handle.
        Zel_Obj first = c.a_valid ? a : invalid;
        host.clear_trace();
        host.set_tracing(true);
        if (c.destroy)
            ip_protocol_zel_handles_destroy(first, c.b_valid ? b : invalid);
        else
            ip_protocol_ospf_process_tag_convert(&first, c.b_valid ? b : invalid);
        // Switched off before the clean-up, so that the releases below and the reads of the next
        // case are not recorded.
        host.set_tracing(false);
        EXPECT_TRACE(c.want, roles.lines(host.trace()));
        // Releases only what the routine has not: the conversion releases neither table, while
        // "destroy, first valid" has already released a and leaves b to be released here. Each
        // handle must be released exactly once.
        if (!(c.destroy && c.a_valid))
            Zel_Obj_Destroy(a);
        if (!(c.destroy && c.b_valid))
            Zel_Obj_Destroy(b);
    }
    // A null address reads nothing at all.
    host.clear_trace();
    // The address is tested before either handle, so the trace stays empty without even an
    // Obj_Invalid call for the source.
    host.set_tracing(true);
    ip_protocol_ospf_process_tag_convert(nullptr, invalid);
    EXPECT_TRACE(std::vector<std::string>{}, roles.lines(host.trace()));
}

}  // namespace
