// models.cpp - the benchmark models.  Each router carries a little more
// than the conversion reads (metrics, names), as a real model would, so
// that table copies cost what they cost in use.
#include "models.hpp"

#include <utility>

using velk::Row;
using velk::Table;
using velk::Value;

namespace bench {
namespace {

constexpr int processes = 4;          // IGRP processes of the route policy and OSPF models
constexpr int list_instances = 50;    // per list and process at scale 1
constexpr int ospf_rows = 250;        // per OSPF table at scale 1
constexpr int interface_rows = 1000;  // "Interface Information" rows at scale 1

const char *const singles[] = {"Directly Connected", "Static", "BGP"};
const char *const lists[] = {"IGRP", "EIGRP", "IS-IS", "RIP", "OSPF"};

Value one_row(Row row) { return Value::table(Table().add(std::move(row))); }

// "IGRP Parameters" with one row whose "Processes" holds one row per
// process, each with its redistribution block.
Value igrp_processes(const std::vector<Row> &redistribution)
{
    Table procs;
    for (std::size_t p = 0; p < redistribution.size(); ++p)
        procs.add(Row()
                      .with("Process ID", Value::integer(static_cast<int>(p) + 1))
                      .with("Process Parameters",
                            one_row(Row().with("Redistribution", one_row(redistribution[p])))));
    return one_row(Row().with("Processes", Value::table(std::move(procs))));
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

// The OSPF rows carry a "Process Tag" when tags is true.
Row route_policy_block(int process, int instances, bool tags = false)
{
    const std::string tag = "p" + std::to_string(process);
    Row protocols;
    for (const char *s : singles)
        protocols.set(s, one_row(Row()
                                     .with("Route Map", Value::text("RM-" + tag + "-" + s))
                                     .with("Metric", Value::integer(20))));
    for (const char *l : lists) {
        const bool ospf = std::string(l) == "OSPF";
        Table t(ospf ? 0 : Table::default_kind);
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
    return Row().with("Routing Protocols", one_row(std::move(protocols)));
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
    old.set("IGRP Start Time", Value::real(30.0));
    old.set("IGRP Update Stop Time", Value::real(3600.0));
    old.set("IGRP Metric Variance", Value::integer(2));
    old.set("IGRP Hold-time Period", Value::integer(180));
    old.set("IGRP Invalid Timer", Value::integer(270));
    old.set("IGRP Update Interval", Value::integer(90));
    old.set("IGRP Flush Timer", Value::integer(630));
    old.set("IGRP Process Mode", Value::symbol("Silent"));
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
    Table t(0);
    for (int i = 0; i < rows; ++i)
        t.add(Row()
                  .with("Process Tag", is_source ? source_tag(i) : Value::integer(-1))
                  .with("Route Map", Value::text("RM-OSPF-" + std::to_string(i)))
                  .with("Metric", Value::integer(110)));
    return Row().with("Routing Protocols", one_row(Row().with("OSPF", Value::table(std::move(t)))));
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
    Table procs;
    for (int p = 0; p < 2; ++p)
        procs.add(Row()
                      .with("Process ID", Value::integer(p + 1))
                      .with("Process Parameters",
                            one_row(Row().with("Redistribution",
                                               one_row(route_policy_block(seed + p, 4, true))))));
    first.set("Processes", Value::table(std::move(procs)));
    a.set("IGRP Parameters", one_row(std::move(first)));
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
