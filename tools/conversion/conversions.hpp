// SPDX-License-Identifier: MIT
// conversions.hpp - the conversions that the converter knows (the one
// table of them, for the tool, the fuzz targets and the benchmarks), the
// layouts their layout steps bring a model to, and a chain of them loaded
// from a conversion library by file name.
#ifndef IGRP_TOOLS_CONVERSIONS_HPP
#define IGRP_TOOLS_CONVERSIONS_HPP

#include "layouts.hpp"
#include "velk/host.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::conversion {

struct Conversion {
    const char *entry;   // the library's entry point
    const char *alias;   // its short name on the command line
    const char *what;    // what it does, for --help
    const char *layout;  // a layout step: the layout (layouts::table) it brings a model to from
                         // the one before; null: it runs on any layout and keeps it
};

// The known conversions, in the order --help lists them.  A conversion is
// added by a row here (and its entry point in the library).
inline constexpr Conversion table[] = {
    {"igrp_params_convert_70_to_80",         "7.0-8.0",
     "layout 7.0 to 8.0: the IGRP attributes into \"IGRP Parameters\"", "8.0"},
    {"igrp_parameters_11_5_to_12_0_convert", "11.5-12.0",
     "layout 11.5 to 12.0: \"Route Map\" to \"Route Map / Route Policy\"", "12.0"},
    {"igrp_redist_ospf_process_tag_convert", "ospf-tags",
     "the \"Process Tag\" of every OSPF redistribution row", nullptr},
};
constexpr std::size_t count = std::size(table);

namespace detail {

// Each layout step names a layout after the oldest, and no two name the
// same one.
constexpr bool layout_steps_sound()
{
    for (std::size_t i = 0; i < count; ++i) {
        if (!table[i].layout)
            continue;
        const std::optional<std::size_t> at = layouts::find(table[i].layout);
        if (!at || *at == 0)
            return false;
        for (std::size_t j = i + 1; j < count; ++j)
            if (table[j].layout && std::string_view(table[j].layout) == table[i].layout)
                return false;
    }
    return true;
}
static_assert(layout_steps_sound(), "a layout step of conversion::table names no layout after the oldest, "
                                    "or one that another step names");

}  // namespace detail

// The layout step that brings a model to layout at (layouts::table) from
// the one before; nullptr when none does (nothing of IGRP changes).
const Conversion *step_to(std::size_t at);

// The position of the layout that c brings a model to; nullopt when c is
// no layout step (ospf-tags).
std::optional<std::size_t> target_of(const Conversion &c);

// True when a step that changes IGRP lies after layout from, up to and
// including layout to: a model at from is then not at to as far as the
// conversions go.
bool steps_between(std::size_t from, std::size_t to);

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
