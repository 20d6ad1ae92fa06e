// SPDX-License-Identifier: MIT
// conversions.hpp - the conversions that the converter knows (the one
// table of them, for the tool, the fuzz targets and the benchmarks), and
// a chain of them loaded from a conversion library by file name.
#ifndef IGRP_TOOLS_CONVERSIONS_HPP
#define IGRP_TOOLS_CONVERSIONS_HPP

#include "velk/host.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::conversion {

struct Conversion {
    const char *entry;  // the library's entry point
    const char *alias;  // its short name on the command line
    const char *what;   // what it does, for --help
};

// The known conversions, in the order --help lists them.
extern const Conversion table[3];

// The conversion whose entry point or alias is name; nullptr when none is.
const Conversion *find(std::string_view name);

// One conversion of a chain, with its entry point in the loaded library.
struct Step {
    const Conversion *conversion;
    velk::ConvertFn fn;
};

// The conversions named, in the order given, with the library they come
// from.  The library stays loaded until the process ends.
struct Chain {
    std::vector<Step> steps;
    std::string name;  // "ENTRY" or "ENTRY then ENTRY..."
};

// Why a chain could not be loaded.  unknown: a name is no conversion
// (the message lists the known ones, marking those the library lacks);
// else the library cannot be loaded or lacks an entry point.
struct ChainError {
    bool unknown;
    std::string message;
};

// Loads the library at path (dlopen, by file name) and finds the entry
// point of each conversion of names, a comma-separated list of entry
// points and aliases.  Throws ChainError.
Chain load_chain(const std::string &path, const std::string &names);

// Runs each step of chain on target, from source, through the host (the
// source read-only when it is another object); the ledger entries each
// step recorded are left in the host's ledger.
void run_chain(velk::Host &host, const Chain &chain, velk::ObjectId target, velk::ObjectId source);

}  // namespace igrp::conversion

#endif  // IGRP_TOOLS_CONVERSIONS_HPP
