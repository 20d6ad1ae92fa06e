// SPDX-License-Identifier: MIT
// options.hpp - igrp-convert's command line.
//
// The options are one table (options.cpp): the parser, built on
// getopt_long, and the options part of --help are both made from it, so
// they cannot drift apart.  Adding an option is one entry in the table
// and, when it stores something, one member of Options.
//
// getopt_long gives the usual forms: "-oFILE", "-o FILE", "--output=FILE",
// "--output FILE", bundled flags ("-qi"), options anywhere among the
// arguments, "--" ending the options, and unambiguous prefixes of long
// names.  An empty value ("--library=", "-o ''") is a usage error, and so
// is an option that is not repeatable given twice.
#ifndef IGRP_TOOLS_OPTIONS_HPP
#define IGRP_TOOLS_OPTIONS_HPP

#include "term.hpp"

#include <optional>
#include <string>
#include <vector>

namespace igrp::options {

struct Options {
    std::vector<std::string> operands;  // CONVERSION, then the PATHs
    std::vector<std::string> objects;   // --object, in the order given
    std::optional<std::string> source;
    std::optional<std::string> output;
    std::optional<std::string> library;
    std::optional<std::string> to;    // --to LAYOUT, or "latest"
    std::optional<std::string> from;  // --from LAYOUT
    bool json = false;
    bool report_json = false;                 // --report=json
    std::optional<std::string> files_from;    // --files-from FILE, "-": standard input
    bool null_separated = false;              // -0, --null
    unsigned shard = 0, shards = 0;           // --shard K/N; 0: all
    igrp::term::ColorMode color = igrp::term::ColorMode::automatic;  // --color
    bool in_place = false;                     // -i
    std::optional<std::string> backup;  // --backup[=CONTROL]: the word given ("" alone)
    std::optional<std::string> suffix;  // --suffix=SUFFIX
    bool check = false;
    unsigned jobs = 0;  // -j; 0: one per processor
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool list = false;  // --list
};

// A bad command line; the message says what is wrong.
struct UsageError {
    std::string message;
};

// One entry of the table.
struct Option {
    const char *name;        // the long name, without "--"
    char letter;             // the short option, or 0
    enum Value { none, required, optional } value;
    const char *value_name;  // what --help calls the value ("FILE")
    bool repeatable;         // else given twice is a usage error
    // Stores the option: value is the option's value, nullptr for a flag
    // or an optional value left out.
    void (*store)(Options &, const char *value);
    // --help's text; '\n' starts a continuation line.
    const char *help;
};

// -j's largest value (and its default's).
constexpr unsigned max_jobs = 256;

extern const Option table[];
extern const std::size_t table_size;

// Parses argv; throws UsageError.
Options parse(int argc, char **argv);

// The options part of --help, one or more lines per table entry, aligned.
std::string help();

}  // namespace igrp::options

#endif  // IGRP_TOOLS_OPTIONS_HPP
