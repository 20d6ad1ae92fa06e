// SPDX-License-Identifier: MIT
// place_rules.cpp - the places where the conversions read a table value.
#include "place_rules.hpp"

namespace igrp::place_rules {

namespace {

// Each match names the place for the rows of the matched table, and the next lookup starts from
// there, so the rules form a chain down the model. For example, "IGRP Parameters" on an object
// makes its row 0 parameters, and "Processes" there makes every row a process. A rule whose rows
// are other ends the chain.
const Rule rules[] = {
    {Place::object,             "IGRP Parameters",       true,  Place::parameters,         true},
    {Place::parameters,         "Timers",                true,  Place::other,              true},
    {Place::parameters,         "Interface Information", true,  Place::other,              true},
    {Place::parameters,         "Processes",             false, Place::process,            false},
    {Place::process,            "Process Parameters",    false, Place::process_parameters, true},
    {Place::process_parameters, "Redistribution",        false, Place::redistribution,     true},
    {Place::redistribution,     "Routing Protocols",     false, Place::routing_protocols,  true},
    {Place::routing_protocols,  "OSPF",                  true,  Place::other,              true},
};

}  // namespace

const Rule *find(Place in, std::string_view name)
{
    // No rule has other as its place, so this only spares the scan.
    if (in == Place::other)
        return nullptr;
    for (const Rule &r : rules)
        if (r.in == in && name == r.name)
            return &r;
    return nullptr;
}

}  // namespace igrp::place_rules
