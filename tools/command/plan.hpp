// SPDX-License-Identifier: MIT
// plan.hpp - what every model file of a run is converted with: the
// command line checked, the chain of conversions loaded, the limits and
// colours, and a file's layout steps.
#ifndef IGRP_TOOLS_PLAN_HPP
#define IGRP_TOOLS_PLAN_HPP

#include "conversions.hpp"
#include "exit_status.hpp"
#include "options.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace igrp::command {

// Where a run's output goes, decided once from the options: what
// standard output carries of each file, whether its warnings go to
// standard error, and where its converted model is written.
struct Route {
    enum class Shown {
        summary,  // the summary of what changed (the default)
        model,    // the converted model (--json, -o -), put in the report and printed by the main thread
        report,   // a JSON line for each file and the totals (--report=json); with --check too
        check,    // the name of each file that would change (--check)
        quiet,    // nothing (-q, --check -q); a model asked for is shown as model
    };
    Shown shown = Shown::summary;
    // Warning lines on standard error (not with -q or --check); --report's
    // line holds those of a file converted to the end.
    bool warnings = true;
    // The progress line, on a terminal (not with -q or --report=json).
    bool progress = true;
    // -o FILE (not standard output): written while the conversion runs,
    // by a BackgroundWrite, unless the model is also shown (--json), when
    // it is written afterwards on the file's thread.
    std::optional<std::string> file;
    bool file_meanwhile = false;
    bool in_place = false;  // -i: each input replaced when it changed
};

struct Plan {
    Plan(const options::Options &given, std::string lib) : options(given), library(std::move(lib)) {}
    const options::Options &options;
    std::string library;
    std::vector<std::string> paths;  // the PATH operands
    conversion::Chain chain;         // in the order given; with --to, every layout step
    std::optional<std::size_t> to;   // --to: the layout to bring each file to (layouts::table)
    std::optional<std::size_t> from; // --from: the layout of a file that records none
    bool batch = false;              // several PATHs or a folder: named blocks and a total line
    Route route;                     // where the output goes
    std::size_t input_limit = 0;     // what a stream may deliver
    bool color_out = false;          // in colour on standard output, on standard error
    bool color_err = false;
    // Each file's model left for the system to reclaim when the process
    // exits, not freed: for a run of one file that ends the process.
    bool model_left_at_exit = false;
};

// The steps that one file is converted with, from the layout it records
// (empty: none) and the plan.
struct FileSteps {
    conversion::Chain chain;            // the steps to run, in order
    std::optional<std::size_t> before;  // the file's layout: recorded, from --from or from a named step
    std::optional<std::size_t> after;   // its layout once they ran; nullopt: not known
    std::vector<std::string> skipped;   // "7.0-8.0: already at 12.0"
};

// The steps for a file that records the layout recorded (empty: none);
// file is its name for messages.  With --to: every layout step from the
// file's layout to the target.  Else the chain named, where a layout step
// on a file already at or past its target layout is skipped, and one that
// would leave out a step before it is refused.  Throws Failure (bad input)
// when the file's layout is known neither way (--to), or a step is
// refused.
FileSteps steps_for(const Plan &plan, const std::string &recorded, const std::string &file);

// Whether an input, by its path as named, is in the shard that --shard
// asks for (always, without --shard).
bool in_shard(const Plan &plan, const std::string &path);

// The layouts and their steps, for --help.
std::string layout_help();

// The library installed beside the installed tool; the build tree's for
// the build tree's tool.
std::string default_library();

// The plan of a run of options: the operands checked, the library and its
// entry points loaded, the input limit and the colours set.  Throws
// Failure.
Plan make_plan(const options::Options &options);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_PLAN_HPP
