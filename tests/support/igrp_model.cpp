// SPDX-License-Identifier: MIT
// igrp_model.cpp - the shared pieces of IGRP router models.
#include "igrp_model.hpp"

#include <stdexcept>
#include <utility>

namespace igrp_model {

using velk::Row;
using velk::Table;
using velk::Value;

// Builds IGRP router models from the inside out: one_row() wraps a row as a table, process_row()
// nests the routing sources three such levels deep, and igrp_parameters() gathers the process rows
// under "Processes". The path functions spell the same nesting as text, so a level changed in the
// builders has to change there too. add_interface_router() makes the interface table that
// pass_over_interfaces() walks through host calls, and the two must agree on attribute names.
Value one_row(Row row) { return Value::table(Table().add(std::move(row))); }

const char *const single_sources[3] = {"Directly Connected", "Static", "BGP"};
// Callers pair this order by index with their own arrays of counts, so reordering it means
// reordering those.
const char *const list_sources[5] = {"IGRP", "EIGRP", "IS-IS", "RIP", "OSPF"};

Row process_row(Row protocols, Row lead)
{
    Row redistribution = Row().with("Routing Protocols", one_row(std::move(protocols)));
    return std::move(lead).with("Process Parameters",
                                one_row(Row().with("Redistribution",
                                                   one_row(std::move(redistribution)))));
}

Value igrp_parameters(std::vector<Row> processes, Row first)
{
    Table procs;
    // The vector was taken by value, so its rows can be moved out. An empty vector still gives a
    // "Processes" table, without rows.
    for (Row &p : processes)
        procs.add(std::move(p));
    first.set("Processes", Value::table(std::move(procs)));
    return one_row(std::move(first));
}

std::string routing_protocols_path(int process)
{
    // Only "Processes" carries an index; the one-row levels are named without one.
    return "IGRP Parameters.Processes [" + std::to_string(process) +
           "].Process Parameters.Redistribution.Routing Protocols";
}

std::string ospf_path(int process) { return routing_protocols_path(process) + ".OSPF"; }

const char *const old_attribute_names[8] = {
    "IGRP Start Time",       "IGRP Update Stop Time", "IGRP Metric Variance",
    "IGRP Hold-time Period", "IGRP Invalid Timer",    "IGRP Update Interval",
    "IGRP Flush Timer",      "IGRP Process Mode",
};

void OldAttributes::set_on(Row &row) const
{
    // Paired by index with old_attribute_names, so both lists must change together.
    const Value *values[8] = {&start_time,    &update_stop_time, &metric_variance,
                              &hold_time_period, &invalid_timer, &update_interval,
                              &flush_timer,   &process_mode};
    for (int i = 0; i < 8; ++i)
        row.set(old_attribute_names[i], *values[i]);
}

velk::ObjectId add_interface_router(velk::Host &host, int rows)
{
    const velk::ObjectId id = host.add_object("big", "igrp_router");
    Table interfaces;
    for (int i = 0; i < rows; ++i)
        interfaces.add(Row()
                           .with("Name", Value::text("IF" + std::to_string(i)))
                           .with("Address", Value::text("10.0.0.1"))
                           .with("Metric", Value::integer(i))
                           .with("Process Tag", Value::symbol(std::to_string(i % 7)))
                           .with("Silent Mode", Value::symbol("Disabled")));
    host.attributes(id).set(
        "IGRP Parameters",
        one_row(Row().with("Interface Information", Value::table(std::move(interfaces)))));
    host.attributes(id).set("IGRP Process Mode", Value::symbol("Enabled"));
    return id;
}

bool pass_over_interfaces(Zel_Obj router)
{
    Zel_Obj params = Zel_Obj_Invalid_Get();
    if (Zel_Obj_Attr_Get(router, "IGRP Parameters", &params) != 1)
        return false;
    Zel_Obj table = Zel_Obj_Invalid_Get();
    if (Zel_Obj_Attr_Get(params, "Interface Information", &table) != 1) {
        // From here on params is held, so this early return has to release it.
        Zel_Obj_Destroy(params);
        return false;
    }
    int count = 0;
    // The "count" attribute and the number of child rows must agree. If they do not, no row is
    // touched, but both tables are still written back and released, and the result is false.
    const bool counted = Zel_Obj_Attr_Get(table, "count", &count) == 1 &&
                         Zel_Topo_Child_Count_Get(table, Table::default_kind) == count;
    char tag[1024];
    for (int i = 0; counted && i < count; ++i) {
        const Zel_Obj row = Zel_Topo_Child_Get(table, Table::default_kind, i);
        Zel_Obj_Attr_Set_From_Obj_Attr(row, "Silent Mode", router, "IGRP Process Mode");
        // A tag that cannot be read leaves "Metric" as it was and does not change the result.
        if (Zel_Obj_Attr_Symbol_Get(row, "Process Tag", tag))
            Zel_Obj_Attr_Set(row, "Metric", tag);
    }
    // Inner table first: params must have its table set before it is itself stored in the router.
    Zel_Obj_Attr_Set(params, "Interface Information", &table);
    Zel_Obj_Destroy(table);
    Zel_Obj_Attr_Set(router, "IGRP Parameters", &params);
    Zel_Obj_Destroy(params);
    return counted;
}

Row &row_at(velk::Host &host, velk::ObjectId id, std::string_view table_path, std::size_t index)
{
    Value *v = host.find(id, table_path);
    // The order of the tests matters: each one makes the next valid. An empty row slot counts as
    // no row.
    if (!v || !v->is_table() || index >= v->as_table().rows.size() ||
        !v->as_table().rows[index])
        throw std::out_of_range("no row " + std::to_string(index) + " of \"" +
                                std::string(table_path) + "\"");
    return *v->as_table().rows[index];
}

}  // namespace igrp_model
