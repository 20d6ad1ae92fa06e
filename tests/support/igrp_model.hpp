// SPDX-License-Identifier: MIT
// igrp_model.hpp - the pieces of an IGRP router model in the in-memory
// host that the tests, the contract checks and the benchmarks build their
// models from: the nesting of "IGRP Parameters" down to a process's
// routing sources, the paths into it, and the eight separate attributes of
// the 7.0 layout.  A routing source or a level of nesting added here
// reaches every model built from it.
#ifndef IGRP_TESTS_IGRP_MODEL_HPP
#define IGRP_TESTS_IGRP_MODEL_HPP

#include "velk/host.hpp"
#include "velk/model.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace igrp_model {

// A table of one row, the shape of most of the model's nesting levels.
velk::Value one_row(velk::Row row);

// The routing sources a process redistributes: three that hold one route
// map each, and five lists of instances (OSPF last, its rows of kind 0).
extern const char *const single_sources[3];
extern const char *const list_sources[5];
constexpr int ospf_kind = 0;

// A row of "IGRP Parameters.Processes": lead's attributes first, then
// "Process Parameters.Redistribution.Routing Protocols" holding protocols.
velk::Row process_row(velk::Row protocols, velk::Row lead = velk::Row());

// An "IGRP Parameters" value: one row, first's attributes followed by
// "Processes" with the given process rows.
velk::Value igrp_parameters(std::vector<velk::Row> processes, velk::Row first = velk::Row());

// "IGRP Parameters.Processes [p].Process Parameters.Redistribution.Routing Protocols"
std::string routing_protocols_path(int process);
// The OSPF table of a process: routing_protocols_path(process) + ".OSPF".
std::string ospf_path(int process);

// The eight separate attributes of the 7.0 layout, in their order, and a
// set of values for them; each model changes the values it cares about.
extern const char *const old_attribute_names[8];
struct OldAttributes {
    velk::Value start_time = velk::Value::real(30.0);
    velk::Value update_stop_time = velk::Value::real(3600.0);
    velk::Value metric_variance = velk::Value::integer(2);
    velk::Value hold_time_period = velk::Value::integer(280);
    velk::Value invalid_timer = velk::Value::integer(270);
    velk::Value update_interval = velk::Value::integer(90);
    velk::Value flush_timer = velk::Value::integer(630);
    velk::Value process_mode = velk::Value::symbol("Silent");

    // Sets the eight attributes on row, in their order.
    void set_on(velk::Row &row) const;
};

// A router whose "IGRP Parameters" holds an "Interface Information" table
// of rows rows (name, address, metric, a process tag of "0" to "6", silent
// mode "Disabled") beside its "IGRP Process Mode" "Enabled".
velk::ObjectId add_interface_router(velk::Host &host, int rows);

// One pass over that table in host calls alone, as a conversion of that
// size would make them: both tables read, per row the process mode copied
// to "Silent Mode" and the tag read as a symbol and written to "Metric",
// both tables written back and released.  Returns false when a read that
// the pass needs fails.
bool pass_over_interfaces(Zel_Obj router);

// Row index of the table at path of an object, for changing a model in
// place; throws std::out_of_range when there is no such table or row.
velk::Row &row_at(velk::Host &host, velk::ObjectId id, std::string_view table_path,
                  std::size_t index = 0);

}  // namespace igrp_model

#endif  // IGRP_TESTS_IGRP_MODEL_HPP
