// SPDX-License-Identifier: MIT
// printer.hpp - what a run prints: each file's report in input order (its
// summary's first part, past a megabyte, while the file's work goes on),
// the progress line on a terminal, and the status of the run.
#ifndef IGRP_TOOLS_PRINTER_HPP
#define IGRP_TOOLS_PRINTER_HPP

#include "report.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::command {

// Writes each report's standard output part, then its standard error
// part, so that a file's block is never split by another's.  The first
// part of a report's standard output may come ahead of it (ahead), while
// its file's work goes on; the report then holds the rest.
class Printer {
public:
    // json: each report as one JSON line (--report=json) in place of its
    // standard output part, and without the warnings, which it holds;
    // check: the statuses are "would change", not "changed".
    // batch: a failed standard output says that the other files go on.
    explicit Printer(bool json = false, bool check = false, bool batch = false)
        : json_(json), check_(check), batch_(batch)
    {
    }
    // Returns the report's status, or 1 when standard output failed (for
    // it or for its part printed ahead).
    int print(const Report &r);
    // The next part of the standard output of the report printed next,
    // separated as Report::separated (for its first part).  A failure is
    // said with the report.
    void ahead(const std::vector<std::string> &pieces, bool separated);
    // The totals as the last JSON line (--report=json).
    int print_totals(const struct Totals &t, int status);

private:
    int write_out(const std::vector<std::string> &pieces, bool separated, std::string &failed);
    // The same for pieces that are not the printer's own.
    int write_out(const std::vector<std::string_view> &pieces, bool separated, std::string &failed);

    bool json_, check_, batch_;
    std::size_t blocks_ = 0;  // writes of standard output parts: none yet, or some
    bool stdout_ok_ = true;
    // Of the report printed next: the status and the failure to say of
    // its part printed ahead.
    int ahead_status_ = exit_ok;
    std::string ahead_failed_;
};

// A report as its JSON line for --report=json.
std::string report_json(const Report &r, bool check);
// The same line as pieces to write one after the other: the report's own
// "changes" pieces between two made here (held in head and tail), so that
// they are not copied into one line.
std::vector<std::string_view> report_json_pieces(const Report &r, bool check, std::string &head,
                                                 std::string &tail);

// The progress line on a terminal: redrawn at most ten times a second
// (clearing it does not make the next draw come sooner), cut to the
// terminal's width (asked with TIOCGWINSZ, and again after a SIGWINCH),
// cleared before anything else is written to standard error and at the
// end.
class Progress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // on: drawn at all (see term::capable_terminal); fd: the terminal; clock:
    // the time the redraws are counted by.
    explicit Progress(bool on, int fd = 2, Clock clock = std::chrono::steady_clock::now);
    void draw(std::size_t done, std::size_t total, std::size_t objects, std::size_t failed, double seconds);
    void clear();

private:
    bool on_;
    int fd_;
    Clock clock_;
    bool shown_ = false;
    bool drawn_ = false;
    std::size_t width_ = 0;  // the terminal's columns; 0: not known
    std::chrono::steady_clock::time_point last_;
};

// The counts of a batch, for its total line.
struct Totals {
    std::size_t files = 0, converted = 0, changed = 0, failed = 0, skipped = 0, objects = 0, warnings = 0;
    std::size_t partial = 0;  // files whose --check report stopped early
    void add(const Report &r);
};

// "N files: N converted (...), N failed[, N skipped]; N objects, N
// warnings": counts only, so that two runs over the same files print the
// same standard error (the time a run takes shows in its progress line).
std::string total_line(const Totals &t, bool check);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_PRINTER_HPP
