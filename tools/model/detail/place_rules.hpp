// SPDX-License-Identifier: MIT
// place_rules.hpp - where the conversions read an attribute with a fixed
// type, so that a model file must hold that type there.
//
// The conversions reach most of what they read through "IGRP Parameters":
// its first row, the "Timers" and "Interface Information" of that row,
// and, process by process, the OSPF redistribution table.  A rule names
// an attribute at one place and says what its rows are; only the places
// named here carry the rules, so the same names elsewhere may hold
// anything.  The conversions' paths name "Process Parameters",
// "Redistribution" and "Routing Protocols" without an index, which the host
// reads as row 0, so later rows of these are free; of "Processes" they
// read only the count and the rows, so a "Processes" that is no table
// means no process (its count cannot be read), and is not refused.  Two names are fixed wherever they are: "IGRP Start Time" (a
// number, read as a real) and "Process Tag" (an integer or a symbol).
#ifndef IGRP_TOOLS_PLACE_RULES_HPP
#define IGRP_TOOLS_PLACE_RULES_HPP

#include <cstddef>
#include <string_view>

namespace igrp::place_rules {

enum class Place {
    other,               // no rule applies here
    object,              // an object's own attributes
    parameters,          // row 0 of "IGRP Parameters"
    process,             // a row of its "Processes"
    process_parameters,  // row 0 of a process's "Process Parameters"
    redistribution,      // row 0 of its "Redistribution"
    routing_protocols,   // row 0 of its "Routing Protocols"
};

struct Rule {
    Place in;
    const char *name;
    bool table_required;  // read as a table value
    Place rows;           // what the rows of this table are
    bool first_row_only;  // rows applies to row 0 only
};

// The rule for attribute name at place in, or nullptr.
const Rule *find(Place in, std::string_view name);

// The place of row index of a table that rule (possibly nullptr) governs.
inline Place row_place(const Rule *rule, std::size_t index)
{
    return rule && (index == 0 || !rule->first_row_only) ? rule->rows : Place::other;
}

// The fixed-type names that hold anywhere.
inline bool is_start_time(std::string_view name) { return name == "IGRP Start Time"; }
inline bool is_process_tag(std::string_view name) { return name == "Process Tag"; }

}  // namespace igrp::place_rules

#endif  // IGRP_TOOLS_PLACE_RULES_HPP
