// SPDX-License-Identifier: MIT
// fixtures.cpp - the hand-built router models.
#include "fixtures.hpp"
#include "harness.hpp"
#include "igrp_model.hpp"

#include <climits>
#include <optional>
#include <string>
#include <utility>

namespace igrp_abi {

namespace {

using igrp_model::one_row;
using velk::Host;
using velk::ObjectId;
using velk::Row;
using velk::Table;
using velk::Value;

// --- route maps and process tags, under "IGRP Parameters.Processes" --------

struct OspfRow {
    // When set, the row is added with add_missing and its tag is ignored.
    bool missing = false;
    std::optional<Value> tag;  // none: the row has no "Process Tag"
};

// Describes one process for process_row to build. The defaults give a process without route maps
// but with rows in place for them, so a target can be left at the defaults while its source sets
// maps.
struct Process {
    std::string maps;              // route map texts start with it; "" for none
    // Indexed in step with igrp_model::list_sources, so the order of the four numbers matters.
    int lists[4] = {1, 2, 0, 1};   // IGRP, EIGRP, IS-IS, RIP instances; -1: no such table
    bool ospf = true;              // has an OSPF table
    // Two rows that are present but carry no tag.
    std::vector<OspfRow> ospf_rows = {{}, {}};
};

// Builds the row of one routing source or instance. The text names its own place, so "rm" at
// "EIGRP 1" gives "rm EIGRP 1" and a map copied to the wrong place can be told apart. Without maps
// the row is empty, yet it still exists.
Row route_map(const Process &p, const std::string &where)
{
    Row r;
    if (!p.maps.empty())
        r.set("Route Map", Value::text(p.maps + " " + where));
    return r;
}

// Assembles the routing sources of one process: the single ones, the four plain lists, then OSPF,
// which is built apart because its table has a kind of its own and its rows can be missing or
// tagged.
Row process_row(const Process &p)
{
    Row protocols;
    for (const char *single : igrp_model::single_sources)
        protocols.set(single, one_row(route_map(p, single)));
    for (int k = 0; k < 4; ++k) {  // the lists before OSPF
        const char *list = igrp_model::list_sources[k];
        // A negative count leaves the attribute out altogether, while 0 goes on to store an empty
        // table; the fixtures need both cases.
        if (p.lists[k] < 0)
            continue;
        Table t;
        for (int i = 0; i < p.lists[k]; ++i)
            t.add(route_map(p, list + std::string(" ") + std::to_string(i)));
        protocols.set(list, Value::table(std::move(t)));
    }
    if (p.ospf) {
        Table t(igrp_model::ospf_kind);
        for (std::size_t i = 0; i < p.ospf_rows.size(); ++i) {
            const OspfRow &o = p.ospf_rows[i];
            if (o.missing) {
                // Takes the place of row i, so the rows after it keep their index.
                t.add_missing();
                continue;
            }
            Row r = route_map(p, "OSPF " + std::to_string(i));
            if (o.tag)
                r.set("Process Tag", *o.tag);
            t.add(std::move(r));
        }
        protocols.set("OSPF", Value::table(std::move(t)));
    }
    return igrp_model::process_row(std::move(protocols));
}

// The position in the vector becomes the process index. An empty vector still yields an "IGRP
// Parameters" value, with no process in it.
Value processes(const std::vector<Process> &ps)
{
    std::vector<Row> rows;
    for (const Process &p : ps)
        rows.push_back(process_row(p));
    return igrp_model::igrp_parameters(std::move(rows));
}

OspfRow tag(Value v) { return OspfRow{false, std::move(v)}; }
OspfRow sym(const char *s) { return tag(Value::symbol(s)); }

// --- the regrouped settings ----------------------------------------------------

// The first row of a target's "IGRP Parameters" in the newer layout,
// before the settings moved in.
Row regrouping_row(int interfaces, int missing_interface = -1)
{
    // The default of -1 for missing_interface matches no index, so every interface is then
    // present.
    Table ifs;
    for (int i = 0; i < interfaces; ++i) {
        if (i == missing_interface)
            ifs.add_missing();
        else
            ifs.add(Row().with("Name", Value::text("if" + std::to_string(i)))
                        .with("Silent Mode", Value::symbol("Disabled")));
    }
    // The starting values differ from what a conversion brings in: with the regrouping fixture
    // "Disabled" becomes "Enabled" and "none" becomes "constant (2.50)", so a setting that was not
    // moved shows up.
    return Row()
        .with("Redistribution", Value::symbol("Disabled"))
        .with("Start Time", Value::text("none"))
        .with("Timers", one_row(Row().with("Holddown Value", Value::integer(0))))
        .with("Interface Information", Value::table(std::move(ifs)));
}

// The eight separate attributes of the older layout, of mixed types.
void old_attributes(Row &r, Value start = Value::real(2.5))
{
    // Three values are set here and the others stay at the defaults of OldAttributes. The start
    // time is a parameter because fixtures vary it.
    igrp_model::OldAttributes old;
    old.start_time = std::move(start);
    old.update_stop_time = Value::integer(200);
    old.invalid_timer = Value::real(270.0);
    old.set_on(r);
}

// Gives a reference into the host's own model, so edits take effect at once. "IGRP Parameters"
// must have been set on the object first.
Row &first_row(Host &h, ObjectId id) { return igrp_model::row_at(h, id, "IGRP Parameters"); }

Scenario two(Host &h, const char *target, const char *source, const char *model = "igrp_router")
{
    Scenario s;
    s.target = h.add_object(target, model);
    s.source = h.add_object(source, model);
    return s;
}

// Target and source are one object, as when a host converts in place, and same records that for
// the users of the scenario.
Scenario one(Host &h, const char *name, const char *model = "igrp_router")
{
    Scenario s;
    s.target = s.source = h.add_object(name, model);
    s.same = true;
    return s;
}

// --- the fixtures ----------------------------------------------------------------

Scenario route_maps(Host &h)
{
    Scenario s = two(h, "r1", "r1-old");
    Process target, source;
    // Only the source gets maps, so any map found on the target afterwards was copied there. The
    // second process is copied from this one after the prefix is set and so shares it.
    source.maps = "rm";
    Process second = source;
    second.lists[0] = 0;   // an empty list
    second.lists[3] = -1;  // a list the process lacks
    Process second_target = target;
    // The target lacks the RIP table as well, matching the source's second process.
    second_target.lists[3] = -1;
    h.attributes(s.target).set("IP Routing Parameters", Value::text("enabled"));
    h.attributes(s.target).set("IGRP Parameters", processes({target, second_target}));
    h.attributes(s.source).set("IGRP Parameters", processes({source, second}));
    return s;
}

Scenario route_maps_one_object(Host &h)
{
    Scenario s = one(h, "r2");
    Process p;
    p.maps = "own";
    h.attributes(s.target).set("IP Routing Parameters", Value::text("enabled"));
    // Three processes with equal contents; each map is read from and written to the same row under
    // two names.
    h.attributes(s.target).set("IGRP Parameters", processes({p, p, p}));
    return s;
}

Scenario route_maps_without_ip_routing(Host &h)
{
    Scenario s = two(h, "r3", "r3-old");
    Process p;
    p.maps = "rm";
    // The target has a process ready to receive maps and the source has maps to give, so the
    // absent "IP Routing Parameters" is the only thing that stops the copy.
    h.attributes(s.target).set("IGRP Parameters", processes({Process()}));
    h.attributes(s.source).set("IGRP Parameters", processes({p}));
    return s;
}

Scenario no_processes(Host &h)
{
    Scenario s = two(h, "r4", "r4-old");
    for (ObjectId id : {s.target, s.source}) {
        h.attributes(id).set("IP Routing Parameters", Value::text("enabled"));
        h.attributes(id).set("IGRP Parameters", processes({}));
    }
    return s;
}

Scenario regrouping(Host &h)
{
    Scenario s = two(h, "r5", "r5-old");
    // Three interfaces with the middle one missing, which leaves a usable row on both sides of the
    // gap.
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(3, 1)));
    old_attributes(h.attributes(s.source));
    return s;
}

Scenario regrouping_one_object(Host &h)
{
    Scenario s = one(h, "r6");
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(2)));
    old_attributes(h.attributes(s.target), Value::real(30));
    return s;
}

Scenario regrouping_without_old_attributes(Host &h)
{
    // An empty name and model on the target, and a source without a single old attribute, so the
    // warnings are built from empty texts.
    Scenario s = two(h, "", "r7-old", "");
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(0)));
    return s;
}

Scenario regrouping_without_parameters(Host &h)
{
    Scenario s = two(h, "r8", "r8-old");
    // The target can supply neither its name nor its model, and has no "IGRP Parameters" to
    // receive the settings that the source does hold.
    h.attributes(s.target).erase("name");
    h.attributes(s.target).erase("model");
    old_attributes(h.attributes(s.source));
    return s;
}

// No "Timers" in the first row, an interface count that cannot be read,
// and a start time that cannot be read.
Scenario regrouping_unreadable(Host &h)
{
    Scenario s = two(h, "r9", "r9-old");
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(2)));
    first_row(h, s.target).erase("Timers");
    // The table is still there with its two rows; only its count is spoiled. The value has to be
    // set before it can be marked, so the marking comes after the building, here and for the start
    // time below.
    first_row(h, s.target).find("Interface Information")->as_table().set_count_unreadable();
    old_attributes(h.attributes(s.source));
    h.attributes(s.source).find("IGRP Start Time")->set_unreadable();
    return s;
}

Scenario regrouping_timers_unreadable(Host &h)
{
    Scenario s = two(h, "r10", "r10-old");
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(1)));
    // "Timers" exists but cannot be read, unlike the fixture above, where it is gone.
    first_row(h, s.target).find("Timers")->set_unreadable();
    old_attributes(h.attributes(s.source));
    return s;
}

// Name and model past every buffer, a start time of 309 digits.
Scenario regrouping_long_texts(Host &h)
{
    Scenario s;
    std::string model;
    // Each piece has 11 characters, so the loop stops after 60 of them, at 660.
    while (model.size() < 650)
        model += "igrp-model ";
    s.target = h.add_object(std::string(700, 'n'), model);
    s.source = h.add_object("r11-old", "igrp_router");
    h.attributes(s.target).set("IGRP Parameters", one_row(regrouping_row(2)));
    Row &src = h.attributes(s.source);
    old_attributes(src, Value::real(1e308));
    // With these attributes gone the source gives cause for warnings, whose text contains the long
    // name and model.
    for (const char *gone : {"IGRP Metric Variance", "IGRP Flush Timer", "IGRP Process Mode"})
        src.erase(gone);
    return s;
}

Scenario ospf_tags(Host &h)
{
    Scenario s = two(h, "r12", "r12-old");
    Process t0, t1, s0, s1;
    // The four tags differ, so a row that kept its tag can be told from one that was overwritten,
    // and from its neighbours.
    t0.ospf_rows = {sym("keep-0"), sym("keep-1"), tag(Value::integer(9)), sym("keep-3")};
    t1.ospf_rows = {tag(Value::integer(1)), sym("keep")};  // fewer rows than the source
    // Zero as a symbol and as an integer, next to "00" and " 0", which a number parser may read as
    // zero but a string comparison with "0" does not match.
    s0.ospf_rows = {sym("0"), tag(Value::integer(0)), sym("00"), sym(" 0")};
    // Rows 2 and 3 have no counterpart in the target, which has two rows. INT_MAX is the largest
    // value an int tag can hold.
    s1.ospf_rows = {sym("0 "), tag(Value::integer(-5)), tag(Value::integer(INT_MAX)), sym("ospf-7")};
    h.attributes(s.target).set("IGRP Parameters", processes({t0, t1}));
    h.attributes(s.source).set("IGRP Parameters", processes({s0, s1}));
    s.table_process = 1;
    return s;
}

// Missing rows on either side, tags that cannot be read, and processes
// whose OSPF table is missing on the source or on the target.
Scenario ospf_gaps(Host &h)
{
    Scenario s = two(h, "r13", "r13-old");
    Process t0, t1, t2, s0, s1, s2;
    t0.ospf_rows = {{true, {}}, sym("a"), sym("b"), sym("c")};
    // Read against the target row by row: "5" meets a missing row, a missing row meets "a", a row
    // without a tag meets "b", and an unreadable tag meets "c".
    s0.ospf_rows = {sym("5"), {true, {}}, {false, {}}, tag(Value::symbol("7").set_unreadable())};
    // Process 1 has an OSPF table only in the source and process 2 only in the target.
    t1.ospf = false;
    s1.ospf_rows = {sym("6")};
    t2.ospf_rows = {sym("x")};
    s2.ospf = false;
    h.attributes(s.target).set("IGRP Parameters", processes({t0, t1, t2}));
    h.attributes(s.source).set("IGRP Parameters", processes({s0, s1, s2}));
    s.table_process = 1;
    return s;
}

Scenario ospf_one_object(Host &h)
{
    Scenario s = one(h, "r14");
    Process p;
    // Zero and nonzero tags, each as symbol and as integer, read from and written to the same
    // rows.
    p.ospf_rows = {sym("0"), sym("12"), tag(Value::integer(4)), tag(Value::integer(0))};
    h.attributes(s.target).set("IGRP Parameters", processes({p}));
    return s;
}

Scenario nothing(Host &h) { return two(h, "r15", "r15-old"); }

}  // namespace

// The table is built on the first call and lives until the program ends, so references to its
// entries stay valid. abi_c_begin looks fixtures up by these names, so renaming one means changing
// its callers too.
const std::vector<Fixture> &fixtures()
{
    static const std::vector<Fixture> all = {
        {"route_maps", route_maps},
        {"route_maps_one_object", route_maps_one_object},
        {"route_maps_without_ip_routing", route_maps_without_ip_routing},
        {"no_processes", no_processes},
        {"regrouping", regrouping},
        {"regrouping_one_object", regrouping_one_object},
        {"regrouping_without_old_attributes", regrouping_without_old_attributes},
        {"regrouping_without_parameters", regrouping_without_parameters},
        {"regrouping_unreadable", regrouping_unreadable},
        {"regrouping_timers_unreadable", regrouping_timers_unreadable},
        {"regrouping_long_texts", regrouping_long_texts},
        {"ospf_tags", ospf_tags},
        {"ospf_gaps", ospf_gaps},
        {"ospf_one_object", ospf_one_object},
        {"nothing", nothing},
    };
    return all;
}

// Expresses a fixture as fuzzer input: the finished model answers each choice build_model asks
// for, and the recorder keeps the answers as bytes. The rebuilt host is only there to be filled.
// The scenario's table_process is passed along, so it must be set by the fixture where process 0
// is not the one meant.
std::vector<std::uint8_t> seed_for(const Fixture &fixture)
{
    velk::Host reference;
    Scenario s = fixture.make(reference);
    ModelChoices answers(reference, s.target, s.source, s.table_process);
    Recorder recorder(answers);
    velk::Host rebuilt;
    build_model(rebuilt, recorder);
    return recorder.bytes();
}

// Pairs every entry point with all 15 fixtures, including those made for another conversion, so
// each one also meets models that hold nothing for it to do.
std::vector<EntryCase> entry_cases()
{
    std::vector<EntryCase> all;
    for (const char *entry : entry_point_names)
        for (const Fixture &f : fixtures())
            all.push_back({entry, f});
    return all;
}

}  // namespace igrp_abi
