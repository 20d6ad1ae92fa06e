// params_regroup_calls_test.cpp - igrp_params_convert_70_to_80, call for
// call: which object each host call names (the target, the source, params,
// its first row, timers and its row, interfaces and their rows), with which
// path, in which order, and the release of each table value read.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"
#include "trace_roles.hpp"

#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using velk::ObjectId;
using velk::Row;
using velk::Table;
using velk::Value;

namespace {

// The target: "IGRP Parameters" of one row holding "Redistribution", a
// "Timers" of one row and three interface rows, the middle one missing.
// The source: the eight old attributes.  change() then spoils either.
struct Fixture {
    const char *name;
    std::function<void(Row &target, Row &source)> change;
    std::vector<std::string> want;
};

void PrintTo(const Fixture &f, std::ostream *os) { *os << f.name; }

Row &first_row(Row &object)
{
    return *object.find("IGRP Parameters")->as_table().rows[0];
}

void erase(Row &row, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        row.erase(n);
}

const char *const w_start = R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has 'IGRP Start Time' attributes."))~";
const char *const w_stop = R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has 'IGRP Update Stop TIme' attributes."))~";
const char *const w_flush = R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has 'IGRP Flush Timer' attributes."))~";
const char *const w_mode = R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has 'IGRP Process Mode' attributes."))~";

// The lines every fixture that reaches the first row begins with.
const std::vector<std::string> opening = {
    R"~(Obj_Attr_Get(target, "name") = 1)~",
    R"~(Obj_Attr_Get(target, "model") = 1)~",
    R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
    R"~(Obj_Attr_Get(target, "IGRP Parameters") = 1 -> params)~",
    R"~(Topo_Child_Get(params, 31, 0) -> params [0])~",
    R"~(Obj_Invalid(params [0]) = 0)~",
};

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<std::string> redistribution_and_first_row = {
    R"~(Obj_Attr_Exists(params, "Redistribution") = 1)~",
    R"~(Obj_Attr_Symbol_Set(params, "Redistribution", "Enabled"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Start Time") = 1)~",
    R"~(Obj_Attr_Get(source, "IGRP Start Time") = 1)~",
    R"~(Obj_Attr_Set(params [0], "Start Time", "constant (2.50)"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Update Stop Time") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(params [0], "Stop Time", source, "IGRP Update Stop Time"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Metric Variance") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(params [0], "Variance", source, "IGRP Metric Variance"))~",
};

const std::vector<std::string> timers_read = {
    R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
    R"~(Obj_Attr_Exists(params, "Timers") = 1)~",
    R"~(Obj_Attr_Get(params [0], "Timers") = 1 -> timers)~",
    R"~(Topo_Child_Get(timers, 31, 0) -> timers [0])~",
};

const std::vector<std::string> timer_copies = {
    R"~(Obj_Attr_Exists(source, "IGRP Hold-time Period") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(timers [0], "Holddown Value", source, "IGRP Hold-time Period"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Invalid Timer") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(timers [0], "Timeout Value", source, "IGRP Invalid Timer"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Update Interval") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(timers [0], "Update Interval", source, "IGRP Update Interval"))~",
    R"~(Obj_Attr_Exists(source, "IGRP Flush Timer") = 1)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(timers [0], "Flush Value", source, "IGRP Flush Timer"))~",
};

const std::vector<std::string> timers_written = {
    R"~(Obj_Attr_Set(params, "Timers", timers))~",
    R"~(Obj_Destroy(timers))~",
};

const std::vector<std::string> interfaces_read = {
    R"~(Obj_Attr_Exists(source, "IGRP Process Mode") = 1)~",
    R"~(Obj_Attr_Get(params [0], "Interface Information") = 1 -> interfaces)~",
    R"~(Obj_Attr_Get(interfaces, "count") = 1)~",
};

// Rows 0 and 2 valid, row 1 missing.
const std::vector<std::string> interface_rows = {
    R"~(Topo_Child_Get(interfaces, 31, 0) -> interfaces [0])~",
    R"~(Obj_Invalid(interfaces [0]) = 0)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(interfaces [0], "Silent Mode", source, "IGRP Process Mode"))~",
    R"~(Topo_Child_Get(interfaces, 31, 1) -> invalid)~",
    R"~(Obj_Invalid(invalid) = 1)~",
    R"~(Topo_Child_Get(interfaces, 31, 2) -> interfaces [2])~",
    R"~(Obj_Invalid(interfaces [2]) = 0)~",
    R"~(Obj_Attr_Set_From_Obj_Attr(interfaces [2], "Silent Mode", source, "IGRP Process Mode"))~",
};

const std::vector<std::string> interfaces_written = {
    R"~(Obj_Attr_Set(params [0], "Interface Information", interfaces))~",
    R"~(Obj_Destroy(interfaces))~",
};

const std::vector<std::string> params_written = {
    R"~(Obj_Attr_Set(target, "IGRP Parameters", params))~",
    R"~(Obj_Destroy(params))~",
};

const Fixture fixtures[] = {
    {"everything copied", [](Row &, Row &) {},
     join({opening, redistribution_and_first_row, timers_read, timer_copies, timers_written,
           interfaces_read, interface_rows, interfaces_written, params_written})},

    // No row in "Timers": its row is the invalid handle, which the copies
    // name as they stand (the row is not tested).  Missing old attributes
    // are warned about in place; an unreadable start time sets nothing.
    {"old attributes missing, no timers row",
     [](Row &t, Row &s) {
         first_row(t).find("Timers")->as_table().rows.clear();
         erase(s, {"IGRP Update Stop Time", "IGRP Flush Timer", "IGRP Process Mode"});
         s.find("IGRP Start Time")->set_unreadable();
     },
     join({opening,
           {
               R"~(Obj_Attr_Exists(params, "Redistribution") = 1)~",
               R"~(Obj_Attr_Symbol_Set(params, "Redistribution", "Enabled"))~",
               R"~(Obj_Attr_Exists(source, "IGRP Start Time") = 1)~",
               R"~(Obj_Attr_Get(source, "IGRP Start Time") = 0)~",
               R"~(Obj_Attr_Exists(source, "IGRP Update Stop Time") = 0)~",
               w_stop,
               R"~(Obj_Attr_Exists(source, "IGRP Metric Variance") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(params [0], "Variance", source, "IGRP Metric Variance"))~",
               R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
               R"~(Obj_Attr_Exists(params, "Timers") = 1)~",
               R"~(Obj_Attr_Get(params [0], "Timers") = 1 -> timers)~",
               R"~(Topo_Child_Get(timers, 31, 0) -> invalid)~",
               R"~(Obj_Attr_Exists(source, "IGRP Hold-time Period") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(invalid, "Holddown Value", source, "IGRP Hold-time Period"))~",
               R"~(Obj_Attr_Exists(source, "IGRP Invalid Timer") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(invalid, "Timeout Value", source, "IGRP Invalid Timer"))~",
               R"~(Obj_Attr_Exists(source, "IGRP Update Interval") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(invalid, "Update Interval", source, "IGRP Update Interval"))~",
               R"~(Obj_Attr_Exists(source, "IGRP Flush Timer") = 0)~",
               w_flush,
           },
           timers_written,
           {
               R"~(Obj_Attr_Exists(source, "IGRP Process Mode") = 0)~",
               w_mode,
           },
           params_written})},

    // params without "Timers" (and without "Redistribution"): no timers
    // handle is read or written, yet the timers' warnings are still sent.
    // No interface rows: none fetched, the table still written back.
    {"no timers, no interface rows",
     [](Row &t, Row &s) {
         erase(first_row(t), {"Timers", "Redistribution"});
         first_row(t).find("Interface Information")->as_table().rows.clear();
         erase(s, {"IGRP Start Time", "IGRP Invalid Timer"});
     },
     join({opening,
           {
               R"~(Obj_Attr_Exists(params, "Redistribution") = 0)~",
               R"~(Obj_Attr_Exists(source, "IGRP Start Time") = 0)~",
               w_start,
               R"~(Obj_Attr_Exists(source, "IGRP Update Stop Time") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(params [0], "Stop Time", source, "IGRP Update Stop Time"))~",
               R"~(Obj_Attr_Exists(source, "IGRP Metric Variance") = 1)~",
               R"~(Obj_Attr_Set_From_Obj_Attr(params [0], "Variance", source, "IGRP Metric Variance"))~",
               R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
               R"~(Obj_Attr_Exists(params, "Timers") = 0)~",
               R"~(Obj_Attr_Exists(source, "IGRP Hold-time Period") = 1)~",
               R"~(Obj_Attr_Exists(source, "IGRP Invalid Timer") = 0)~",
               R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has 'IGRP Invalid Timer' attributes."))~",
               R"~(Obj_Attr_Exists(source, "IGRP Update Interval") = 1)~",
               R"~(Obj_Attr_Exists(source, "IGRP Flush Timer") = 1)~",
           },
           interfaces_read, interfaces_written, params_written})},

    // An interface count that cannot be read: the table is released
    // unwritten and params still goes back.
    {"interface count unreadable",
     [](Row &t, Row &) {
         first_row(t).find("Interface Information")->as_table().set_count_unreadable();
     },
     join({opening, redistribution_and_first_row, timers_read, timer_copies, timers_written,
           {
               R"~(Obj_Attr_Exists(source, "IGRP Process Mode") = 1)~",
               R"~(Obj_Attr_Get(params [0], "Interface Information") = 1 -> interfaces)~",
               R"~(Obj_Attr_Get(interfaces, "count") = 0)~",
               R"~(Obj_Destroy(interfaces))~",
           },
           params_written})},

    {"interfaces unreadable",
     [](Row &t, Row &) { first_row(t).find("Interface Information")->set_unreadable(); },
     join({opening, redistribution_and_first_row, timers_read, timer_copies, timers_written,
           {
               R"~(Obj_Attr_Exists(source, "IGRP Process Mode") = 1)~",
               R"~(Obj_Attr_Get(params [0], "Interface Information") = 0)~",
           },
           params_written})},

    // "Timers" unreadable: params is released and nothing written back.
    {"timers unreadable",
     [](Row &t, Row &) { first_row(t).find("Timers")->set_unreadable(); },
     join({opening, redistribution_and_first_row,
           {
               R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
               R"~(Obj_Attr_Exists(params, "Timers") = 1)~",
               R"~(Obj_Attr_Get(params [0], "Timers") = 0)~",
               R"~(Obj_Destroy(params))~",
           }})},

    {"first row missing",
     [](Row &t, Row &) {
         t.find("IGRP Parameters")->as_table().rows[0].reset();
     },
     {
         R"~(Obj_Attr_Get(target, "name") = 1)~",
         R"~(Obj_Attr_Get(target, "model") = 1)~",
         R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
         R"~(Obj_Attr_Get(target, "IGRP Parameters") = 1 -> params)~",
         R"~(Topo_Child_Get(params, 31, 0) -> invalid)~",
         R"~(Obj_Invalid(invalid) = 1)~",
         R"~(Obj_Destroy(params))~",
     }},

    {"IGRP Parameters unreadable",
     [](Row &t, Row &) { t.find("IGRP Parameters")->set_unreadable(); },
     {
         R"~(Obj_Attr_Get(target, "name") = 1)~",
         R"~(Obj_Attr_Get(target, "model") = 1)~",
         R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 1)~",
         R"~(Obj_Attr_Get(target, "IGRP Parameters") = 0)~",
     }},

    // The source has "IGRP Parameters", the target not: asked of the target.
    {"target without IGRP Parameters",
     [](Row &t, Row &s) {
         s.set("IGRP Parameters", *t.find("IGRP Parameters"));
         t.erase("IGRP Parameters");
     },
     {
         R"~(Obj_Attr_Get(target, "name") = 1)~",
         R"~(Obj_Attr_Get(target, "model") = 1)~",
         R"~(Obj_Attr_Exists(target, "IGRP Parameters") = 0)~",
         R"~(Msg_Warning(0, "Object (t, igrp_router) no longer has IGRP attributes."))~",
     }},
};

class ParamsRegroupCalls : public HostTest,
                           public ::testing::WithParamInterface<Fixture> {};

TEST_P(ParamsRegroupCalls, MakesExactlyTheseHostCalls)
{
    const Fixture &f = GetParam();
    ObjectId target = host.add_object("t", "igrp_router");
    ObjectId source = host.add_object("s", "igrp_router_7");
    Row &t = host.attributes(target);
    t.set("IGRP Parameters",
          Value::table(Table().add(
              Row()
                  .with("Redistribution", Value::symbol("Disabled"))
                  .with("Timers", Value::table(Table().add(Row().with("Holddown Value", Value::integer(0)))))
                  .with("Interface Information",
                        Value::table(Table()
                                         .add(Row().with("Name", Value::text("IF0")))
                                         .add_missing()
                                         .add(Row().with("Name", Value::text("IF2"))))))));
    Row &s = host.attributes(source);
    igrp_model::OldAttributes old;
    old.start_time = Value::real(2.5);
    old.set_on(s);
    f.change(host.attributes(target), host.attributes(source));

    igrp_test::TraceRoles roles([](const std::string &from, const std::string &path) {
        if (from == "target" && path == "IGRP Parameters")
            return std::string("params");
        if (from == "params [0]" && path == "Timers")
            return std::string("timers");
        if (from == "params [0]" && path == "Interface Information")
            return std::string("interfaces");
        return "value of " + from + " \"" + path + "\"";
    });
    roles.name(host.handle(target), "target").name(host.handle(source), "source");
    host.set_tracing(true);
    EXPECT_EQ(host.convert("igrp_params_convert_70_to_80", igrp_params_convert_70_to_80,
                           target, source), 1);
    EXPECT_TRACE(f.want, roles.lines(host.trace()));
}

INSTANTIATE_TEST_SUITE_P(, ParamsRegroupCalls, ::testing::ValuesIn(fixtures),
                         [](const ::testing::TestParamInfo<Fixture> &i) {
                             std::string n;
                             for (const char *c = i.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

}  // namespace

namespace {

// Fills the stack below the caller with 'x', so that a buffer the next call
// leaves unset shows instead of holding zeros by chance.
__attribute__((noinline)) void paint_stack()
{
    volatile char junk[64 * 1024];
    for (std::size_t i = 0; i < sizeof junk; ++i)
        junk[i] = 'x';
}

// Paints the stack that the conversion's frame is about to occupy, then
// calls it, with nothing run in between.  Painting in the test body would
// not do: whatever runs between the paint and the call (the host's set-up,
// and on a first call through a lazily bound slot the dynamic linker's
// resolver, which saves the vector registers there, mostly zeros on a CPU
// with wide ones) writes over the very bytes the frame then takes.  The
// result is kept in a volatile so that the call is not made a tail call,
// which would put the frame where this function's own frame was.
int convert_on_painted_stack(Zel_Obj target, Zel_Obj source)
{
    paint_stack();
    volatile int result = igrp_params_convert_70_to_80(target, source);
    return result;
}

// The name and model start empty whatever the stack held: a target whose
// reads of them fail is named "(, )".  The conversion runs twice: the first
// call binds every slot on its path, and both must give the same warning.
TEST_F(HostTest, NameAndModelStartEmptyOnAPaintedStack)
{
    ObjectId target = host.add_object("t", "igrp_router");
    host.attributes(target).erase("name");
    host.attributes(target).erase("model");
    for (int call = 0; call < 2; ++call) {
        host.clear_warnings();
        host.convert("igrp_params_convert_70_to_80", convert_on_painted_stack, target, target);
        EXPECT_EQ(host.warnings(),
                  std::vector<std::string>{"Object (, ) no longer has IGRP attributes."})
            << "call " << call + 1;
    }
}

}  // namespace
