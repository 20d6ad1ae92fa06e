// SPDX-License-Identifier: MIT
// models.cpp - the benchmark models.  Each router carries a little more
// than the conversion reads (metrics, names), as a real model would, so
// that table copies cost what they cost in use.
#include "models.hpp"

#include "igrp_model.hpp"

#include <utility>

using igrp_model::list_sources;
using igrp_model::one_row;
using igrp_model::single_sources;
using velk::Row;
using velk::Table;
using velk::Value;

namespace bench {
namespace {

constexpr int processes = 4;          // IGRP processes of the route policy and OSPF models
constexpr int list_instances = 50;    // per list and process at scale 1
constexpr int ospf_rows = 250;        // per OSPF table at scale 1
constexpr int interface_rows = 1000;  // "Interface Information" rows at scale 1

// A process row with its "Process ID" (from 1) and routing sources.
Row process(int p, Row protocols)
{
    return igrp_model::process_row(std::move(protocols),
                                   Row().with("Process ID", Value::integer(p + 1)));
}

// "IGRP Parameters" with one row whose "Processes" holds one row per
// process, each with its routing sources.
Value igrp_processes(const std::vector<Row> &protocols)
{
    std::vector<Row> procs;
    for (std::size_t p = 0; p < protocols.size(); ++p)
        procs.push_back(process(static_cast<int>(p), protocols[p]));
    return igrp_model::igrp_parameters(std::move(procs));
}

// Source tags mix integers, symbols and the "0"s that are not copied.
Value source_tag(int i)
{
    if (i % 10 == 3)
        return Value::symbol("0");
    if (i % 13 == 5)
        return Value::integer(0);
    if (i % 7 == 1)
        return Value::symbol("area-" + std::to_string(i));
    return Value::integer(i + 1);
}

// --- route policy --------------------------------------------------------------

// The routing sources of a process; the OSPF rows carry a "Process Tag"
// when tags is true.
Row route_policy_block(int process, int instances, bool tags = false)
{
    const std::string tag = "p" + std::to_string(process);
    Row protocols;
    for (const char *s : single_sources)
        protocols.set(s, one_row(Row()
                                     .with("Route Map", Value::text("RM-" + tag + "-" + s))
                                     .with("Metric", Value::integer(20))));
    for (const char *l : list_sources) {
        const bool ospf = std::string(l) == "OSPF";
        Table t(ospf ? igrp_model::ospf_kind : Table::default_kind);
        for (int i = 0; i < instances; ++i) {
            Row row = Row()
                          .with("Process ID", Value::integer(i + 1))
                          .with("Route Map", Value::text("RM-" + tag + "-" + l + "-" +
                                                         std::to_string(i)))
                          .with("Metric", Value::integer(100 + i));
            if (ospf && tags)
                row.set("Process Tag", source_tag(process * instances + i));
            t.add(std::move(row));
        }
        protocols.set(l, Value::table(std::move(t)));
    }
    return protocols;
}

void build_route_policy(velk::Host &host, int scale, velk::ObjectId &target,
                        velk::ObjectId &source)
{
    std::vector<Row> blocks;
    for (int p = 0; p < processes; ++p)
        blocks.push_back(route_policy_block(p, list_instances * scale));
    const Value params = igrp_processes(blocks);
    auto router = [&](const char *name) {
        const velk::ObjectId id = host.add_object(name, "igrp_router");
        host.attributes(id).set("IP Routing Parameters",
                                one_row(Row().with("Router ID", Value::text("10.0.0.1"))));
        host.attributes(id).set("IGRP Parameters", params);
        return id;
    };
    target = router("r1");
    source = router("r1-old");
}

// --- parameter regrouping -------------------------------------------------------

// The first row of a layout 8.0 "IGRP Parameters" with its "Timers" and
// "Interface Information".
Row params_first_row(int interfaces)
{
    Table rows;
    for (int i = 0; i < interfaces; ++i)
        rows.add(Row()
                     .with("Name", Value::text("IF" + std::to_string(i)))
                     .with("Silent Mode", Value::symbol("Disabled"))
                     .with("Bandwidth", Value::integer(1544))
                     .with("Delay", Value::integer(2000)));
    const Row timers = Row()
                           .with("Holddown Value", Value::integer(280))
                           .with("Timeout Value", Value::integer(270))
                           .with("Update Interval", Value::integer(90))
                           .with("Flush Value", Value::integer(630));
    return Row()
        .with("Redistribution", Value::symbol("Disabled"))
        .with("Start Time", Value::text("uniform (0, 10)"))
        .with("Stop Time", Value::real(0.0))
        .with("Variance", Value::integer(1))
        .with("Timers", one_row(timers))
        .with("Interface Information", Value::table(std::move(rows)));
}

// The eight separate attributes of layout 7.0.
void add_old_params(Row &old)
{
    igrp_model::OldAttributes values;
    values.hold_time_period = Value::integer(180);
    values.set_on(old);
}

void build_params(velk::Host &host, int scale, velk::ObjectId &target, velk::ObjectId &source)
{
    target = host.add_object("r1", "igrp_router");
    host.attributes(target).set("IGRP Parameters",
                                one_row(params_first_row(interface_rows * scale)));
    source = host.add_object("r1-old", "igrp_router");
    add_old_params(host.attributes(source));
}

// --- OSPF process tags ----------------------------------------------------------

Row ospf_block(int rows, bool is_source)
{
    Table t(igrp_model::ospf_kind);
    for (int i = 0; i < rows; ++i)
        t.add(Row()
                  .with("Process Tag", is_source ? source_tag(i) : Value::integer(-1))
                  .with("Route Map", Value::text("RM-OSPF-" + std::to_string(i)))
                  .with("Metric", Value::integer(110)));
    return Row().with("OSPF", Value::table(std::move(t)));
}

void build_ospf(velk::Host &host, int scale, velk::ObjectId &target, velk::ObjectId &source)
{
    auto router = [&](const char *name, bool is_source) {
        const std::vector<Row> blocks(processes, ospf_block(ospf_rows * scale, is_source));
        const velk::ObjectId id = host.add_object(name, "igrp_router");
        host.attributes(id).set("IGRP Parameters", igrp_processes(blocks));
        return id;
    };
    target = router("r1", false);
    source = router("r1-old", true);
}

}  // namespace

velk::ObjectId add_full_router(velk::Host &host, const std::string &name, int seed)
{
    const velk::ObjectId id = host.add_object(name, "igrp_router");
    Row &a = host.attributes(id);
    add_old_params(a);
    a.set("IP Routing Parameters",
          one_row(Row().with("Router ID", Value::text("10.0." + std::to_string(seed / 250 % 250) +
                                                      "." + std::to_string(seed % 250 + 1)))));
    Row first = params_first_row(8);
    std::vector<Row> procs;
    for (int p = 0; p < 2; ++p)
        procs.push_back(process(p, route_policy_block(seed + p, 4, true)));
    a.set("IGRP Parameters", igrp_model::igrp_parameters(std::move(procs), std::move(first)));
    return id;
}

const std::vector<Case> &cases()
{
    static const std::vector<Case> all = {
        {"route_policy", "igrp_parameters_11_5_to_12_0_convert", build_route_policy,
         processes * 5 * list_instances},
        {"params_70_80", "igrp_params_convert_70_to_80", build_params, interface_rows},
        {"ospf_process_tag", "igrp_redist_ospf_process_tag_convert", build_ospf,
         processes * ospf_rows},
    };
    return all;
}

}  // namespace bench
