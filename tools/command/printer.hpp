// SPDX-License-Identifier: MIT
// printer.hpp - what a run prints: each file's report, whole and in input
// order, the progress line on a terminal, and the status of the run.
#ifndef IGRP_TOOLS_PRINTER_HPP
#define IGRP_TOOLS_PRINTER_HPP

#include "file_job.hpp"

#include <chrono>
#include <cstddef>
#include <string>

namespace igrp::command {

// The one status of several: a contract breach, then bad input, then a
// usage or write error, then "changed during the run", then "would
// change", then success.
int worse(int a, int b);

// Writes each report's standard output part, then its standard error
// part, so that a file's block is never split by another's.
class Printer {
public:
    // Returns the report's status, or 1 when standard output failed.
    int print(const Report &r);

private:
    std::size_t blocks_ = 0;
    bool stdout_ok_ = true;
};

// The progress line on a terminal: redrawn at most ten times a second,
// cleared before anything else is written to standard error and at the
// end.
class Progress {
public:
    explicit Progress(bool on) : on_(on) {}
    void draw(std::size_t done, std::size_t total, std::size_t objects, std::size_t failed, double seconds);
    void clear();

private:
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// The counts of a batch, for its total line.
struct Totals {
    std::size_t files = 0, converted = 0, changed = 0, failed = 0, objects = 0, warnings = 0;
    void add(const Report &r);
};

// "N files: ... converted (...), N failed; N objects, N warnings; T s".
std::string total_line(const Totals &t, bool check, double seconds);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_PRINTER_HPP
