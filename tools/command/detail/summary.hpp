// SPDX-License-Identifier: MIT
// summary.hpp - a file's summary as standard output shows it (Summary):
// its heading in a batch, a block for each object converted (made by
// Comparison, comparison.hpp), its last lines (the steps skipped, the
// total, the layout); and counts in words.
#ifndef IGRP_TOOLS_SUMMARY_HPP
#define IGRP_TOOLS_SUMMARY_HPP

#include "plan.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace igrp::command {

// "1 file", "2 files".
std::string plural(std::size_t n, const char *one, const char *many);

// "\n==> FILE <==\n": the heading of a file's block in a batch, FILE as
// messages show it; its blank line parts it from the block before.
std::string block_heading(const std::string &file);

// What the summary's last lines count.
struct SummaryTotal {
    std::size_t objects = 0;   // the targets converted
    std::size_t changed = 0;   // those that changed
    std::size_t warnings = 0;
    std::string before, after;  // the file's layout recorded, and to record (empty: none)
    bool named_layout = false;  // --to or --from was given
};

// A file's summary, in pieces in the order printed, moved into its
// report whole: a summary of tens of megabytes grows a piece at a time.
struct Summary {
    std::vector<std::string> pieces;
    // Its heading, in a batch only: file as messages show it.
    void begin(const std::string &file, bool batch);
    // Its last lines: the steps skipped, the total of the chain run (or
    // that there was nothing to run), the layout's change.
    void end(const FileSteps &steps, const SummaryTotal &t);
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_SUMMARY_HPP
