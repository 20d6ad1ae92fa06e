// SPDX-License-Identifier: MIT
// summary.hpp - a file's summary as standard output shows it (Summary):
// its heading in a batch, a block for each object converted (made by
// Comparison, comparison.hpp), its last lines (the steps skipped, the
// total, the layout), held up to a megabyte and past that printed as it is
// made, through the file's Ahead (report.hpp); and counts in words.
#ifndef IGRP_TOOLS_SUMMARY_HPP
#define IGRP_TOOLS_SUMMARY_HPP

#include "plan.hpp"
#include "report.hpp"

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

// A file's summary, in pieces in the order printed.  What is held is
// offered to ahead (when there is one) each time it grew by a megabyte, at
// the end of an object's block; once ahead printed it, the summary is
// printed so from then on, one buffer reused, and only what was not
// printed yet goes into the report (rest).  A summary under a megabyte,
// or one whose file's turn to print has not come, is held whole: a file
// that fails before its summary reaches a megabyte prints none of it.
class Summary {
public:
    // Past this much held, what is held is offered to ahead.
    static constexpr std::size_t hold = std::size_t(1) << 20;

    // separated as Report::separated.
    explicit Summary(bool separated = false) : separated_(separated) {}

    // From now on printed ahead through ahead (null: held whole).  Only
    // once the whole file is loaded and checked: a file refused as bad
    // input prints none of its summary.
    void print_ahead(Ahead *ahead) { ahead_ = ahead; }

    // Its heading, in a batch only: file as messages show it.
    void begin(const std::string &file, bool batch);
    // The text an object's block is appended to, then block_done.
    std::string &text();
    // The end of an object's block: what is held is offered to ahead once
    // it reached hold, and again each hold more while ahead refuses it.
    void block_done();
    // The file failed: what is held is dropped and nothing more is added
    // (what was printed stays printed).
    void drop();
    bool dropped() const { return dropped_; }
    // Whether some of it was printed ahead.
    bool printed_ahead() const { return streaming_; }
    // Its last lines: the steps skipped, the total of the chain run (or
    // that there was nothing to run), the layout's change.
    void end(const FileSteps &steps, const SummaryTotal &t);
    // What was not printed ahead, for the report (nothing once dropped).
    std::vector<std::string> rest() { return dropped_ ? std::vector<std::string>() : std::move(pieces_); }

private:
    std::size_t held() const { return held_before_last_ + (pieces_.empty() ? 0 : pieces_.back().size()); }

    std::vector<std::string> pieces_;
    std::size_t held_before_last_ = 0;  // the sizes of the pieces before the last
    std::size_t offer_at_ = hold;       // what is held is offered to ahead once this much
    Ahead *ahead_ = nullptr;
    bool separated_;
    bool streaming_ = false;
    bool dropped_ = false;
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_SUMMARY_HPP
