// SPDX-License-Identifier: MIT
// report.hpp - what converting one model file gave (Report): what goes to
// standard output and to standard error, its exit status and its counts,
// made by the file's work and printed, in input order, by the printer;
// and the way (Ahead) a file's standard output is printed while its work
// goes on, once its turn to print has come.
#ifndef IGRP_TOOLS_REPORT_HPP
#define IGRP_TOOLS_REPORT_HPP

#include "exit_status.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace igrp::command {

struct Report {
    int status = exit_ok;
    // Standard output's part in pieces, written in order: a summary of
    // tens of megabytes grows a piece at a time, never copied whole to
    // grow.  Only what was not printed ahead (Ahead) of the report.
    std::vector<std::string> out;
    std::string err;
    // out begins with the blank line that parts its block from an earlier
    // one, left out when no block was printed before it.
    bool separated = false;
    bool converted = false;  // the conversions ran and the result was written as asked
    bool changed = false;    // some object's attributes changed
    std::size_t objects = 0;
    std::size_t warnings = 0;
    // --check stopped at the first object that changed, with more to go:
    // the warnings and changes are those of the objects up to it.
    bool partial = false;
    // The file's layout as it recorded it, and as it records it after the
    // run (empty: none).
    std::string layout_before, layout_after;
    // For --report=json: the input's path as named, the warnings' texts,
    // the elements of its "changes" array (each changed object's name with
    // its changed paths, as JSON, ", " between two; in pieces of about a
    // megabyte, made as each object was compared), the error.
    std::string path;
    std::vector<std::string> warning_texts;
    std::vector<std::string> changes;
    std::string error;
    // A folder's entry left out (not a regular file): what it is
    // (files::file_kind); empty for an input that was read.
    std::string skipped;
};

// Where a file's standard output goes while the file's work goes on,
// ahead of its report: the printer, once the file's turn to print has
// come (every file before it printed).  The report printed after it holds
// the rest.
class Ahead {
public:
    // Prints pieces, the next part of the file's standard output (the
    // first of them begins it, separated as Report::separated says), when
    // the file's turn has come, and returns true; false: not yet, the
    // caller keeps them.  A standard output that failed takes them all
    // (the failure is said with the file's report).
    virtual bool write(const std::vector<std::string> &pieces, bool separated) = 0;

protected:
    ~Ahead() = default;
};

// Appends text as a JSON string of --report=json: what a terminal would
// show escaped (controls, DEL, bidirectional controls, line separators) as
// a \uXXXX escape, which a JSON reader decodes to the same text, so that
// the report can be read on a terminal; bytes that are not UTF-8 as
// U+FFFD.
void append_report_string(std::string &out, std::string_view text);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_REPORT_HPP
