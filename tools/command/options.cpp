// SPDX-License-Identifier: MIT
// options.cpp - the option table of igrp-convert and its parser.
#include "options.hpp"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace igrp::options {

namespace term = igrp::term;
namespace {

// Turns argv into an Options by matching getopt_long's results against one constant table, whose
// entries carry the function that stores each value. parse derives the short and long forms from
// the table, maps a returned code back to its entry, applies the shared rules on repeats and empty
// values, then calls the entry's store, which may itself refuse the value. Refusals leave as a
// UsageError, so a caller gets a complete Options or none. Parsing works through getopt's global
// variables, so two parses must not overlap. help lays out the same table as text.
void store_jobs(Options &o, const char *v)
{
    char *end = nullptr;
    // strtoul reports overflow through errno alone and does not clear it on success, so it must be
    // zero beforehand.
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 10);
    // The first-character test is needed because strtoul skips blanks and accepts a sign: "-1"
    // would wrap to a huge number. *end refuses trailing text such as "4x". 0 is refused too, as
    // jobs == 0 stands for the default.
    if (*v < '0' || *v > '9' || *end || errno || n < 1 || n > max_jobs)
        throw UsageError{"option -j needs a number of files at a time from 1 to " + std::to_string(max_jobs) +
                         ", not \"" + term::escape_prefix(v) + "\""};
    o.jobs = static_cast<unsigned>(n);
}

// Reads "2/5" as k = 2, n = 5. in_shard computes hash % shards + 1 and compares it with shard, so
// K counts from 1 and N must not be 0.
void store_shard(Options &o, const char *v)
{
    char *slash = nullptr, *end = nullptr;
    errno = 0;
    const unsigned long k = std::strtoul(v, &slash, 10);
    const unsigned long n = *slash == '/' ? std::strtoul(slash + 1, &end, 10) : 0;
    // The order of these tests matters: end is still null when there is no '/', and the test of
    // *slash ends the chain before *end is read. One errno check covers both numbers, since
    // neither call clears it.
    if (*v < '0' || *v > '9' || *slash != '/' || slash[1] < '0' || slash[1] > '9' || *end || errno || k < 1 ||
        n < k || n > 1000000)
        throw UsageError{"option --shard needs K/N, shard K of N with 1 <= K <= N, not \"" + term::escape_prefix(v) +
                         "\""};
    o.shard = static_cast<unsigned>(k);
    o.shards = static_cast<unsigned>(n);
}

}  // namespace

// Each entry: long name, short letter, value, value name, repeatable,
// how it is stored, help text.
const Option table[] = {
    {"to", 0, Option::required, "LAYOUT", false,
     [](Options &o, const char *v) { o.to = v; },
     "bring each file to LAYOUT ('latest': the newest) by\nevery layout step between; each operand a PATH"},
    {"from", 0, Option::required, "LAYOUT", false,
     [](Options &o, const char *v) { o.from = v; },
     "the layout of the files that record none"},
    {"object", 0, Option::required, "NAME", true,
     [](Options &o, const char *v) { o.objects.push_back(v); },
     "convert only this object (repeatable); default: all"},
    {"source", 0, Option::required, "NAME", false,
     [](Options &o, const char *v) { o.source = v; },
     "read from object NAME, for every object converted;\nNAME itself is not converted"},
    {"output", 'o', Option::required, "FILE", false,
     [](Options &o, const char *v) { o.output = v; },
     "write the converted model to FILE (- is\nstandard output)"},
    {"json", 0, Option::none, nullptr, false,
     [](Options &o, const char *) { o.json = true; },
     "print the converted model instead of the summary"},
    {"report", 0, Option::required, "FORMAT", false,
     [](Options &o, const char *v) {
         if (std::strcmp(v, "json") != 0 && std::strcmp(v, "text") != 0)
             throw UsageError{std::string("option --report takes json or text, not \"") + term::escape_prefix(v) +
                              "\""};
         o.report_json = std::strcmp(v, "json") == 0;
     },
     "json: one JSON object per input on standard output\n(JSON Lines), then the totals; text: the summary"},
    {"files-from", 0, Option::required, "FILE", false,
     [](Options &o, const char *v) { o.files_from = v; },
     "also convert the files listed in FILE, one a line\n('-': standard input)"},
    {"null", '0', Option::none, nullptr, false,
     [](Options &o, const char *) { o.null_separated = true; },
     "the names of --files-from end in NUL bytes, not\nnewlines"},
    {"shard", 0, Option::required, "K/N", false, store_shard,
     "convert only the inputs in shard K of N, by a stable\nhash of each input's path as named"},
    {"in-place", 'i', Option::none, nullptr, false,
     [](Options &o, const char *) { o.in_place = true; },
     "replace each input that the conversion changes\nwith its converted model"},
    {"backup", 0, Option::optional, "CONTROL", false,
     [](Options &o, const char *v) { o.backup = v ? v : ""; },
     "with -i, keep each replaced file as a backup\nbeside it: CONTROL none/off, numbered/t (FILE.~N~),\n"
     "existing/nil (numbered if there are, else simple),\nsimple/never (FILE.SUFFIX, replaced); default:\n"
     "simple unless a backup exists, then numbered"},
    {"suffix", 0, Option::required, "SUFFIX", false,
     [](Options &o, const char *v) { o.suffix = v; },
     "the simple backups' suffix (default .bak); implies\n--backup"},
    {"check", 0, Option::none, nullptr, false,
     [](Options &o, const char *) { o.check = true; },
     "write nothing; print the name of each file that the\nconversion would change, exit status 4 if any"},
    {"jobs", 'j', Option::required, "N", false, store_jobs,
     "convert N files at a time (default: one per\nprocessor; -j 1 one after the other)"},
    {"quiet", 'q', Option::none, nullptr, false,
     [](Options &o, const char *) { o.quiet = true; },
     "print only errors and, for several files, the total"},
    {"library", 0, Option::required, "PATH", false,
     [](Options &o, const char *v) { o.library = v; },
     "the library to load (default: the one that\n--version names)"},
    {"color", 0, Option::optional, "WHEN", false,
     [](Options &o, const char *v) {
         // "--color" alone is "always", as for other tools.
         const std::optional<term::ColorMode> m = v ? term::parse_color_mode(v) : term::ColorMode::always;
         if (!m)
             throw UsageError{std::string("option --color takes auto, always or never, not \"") +
                              term::escape_prefix(v) + "\""};
         o.color = *m;
     },
     "colour the summary and the warnings: auto (when the\nstream is a terminal and NO_COLOR is not set),\nalways or never; --color alone: always"},
    {"help", 'h', Option::none, nullptr, false,
     [](Options &o, const char *) { o.help = true; },
     "show this help and exit"},
    {"list", 0, Option::none, nullptr, false,
     [](Options &o, const char *) { o.list = true; },
     "list the conversions and the layouts, and exit"},
    {"version", 0, Option::none, nullptr, false,
     [](Options &o, const char *) { o.version = true; },
     "show the version and the library loaded, and exit"},
};
// The size can be computed only where the initializer is visible; the header declares the array
// without a bound, so other files need this constant.
const std::size_t table_size = sizeof table / sizeof table[0];

namespace {

// getopt_long's code for an entry: its letter, else a number past them.
int code_of(std::size_t i) { return table[i].letter ? table[i].letter : 256 + static_cast<int>(i); }

// Finds the entry for a code from code_of, or for the optopt that refusal looks up. *index is
// written only on a match.
const Option *entry_of(int code, std::size_t *index)
{
    for (std::size_t i = 0; i < table_size; ++i)
        if (code_of(i) == code) {
            *index = i;
            return &table[i];
        }
    return nullptr;
}

// The option as the user wrote it: "--name" or "-x".
std::string spelling(const Option &e, bool as_long)
{
    // An entry without a letter has just its long name, whatever as_long says.
    if (as_long || !e.letter)
        return std::string("--") + e.name;
    return std::string("-") + e.letter;
}

// The table as getopt_long takes it: the short letters, each followed by
// ':' when it takes a value ("::" an optional one), and the long options.
struct GetoptTable {
    std::string letters = ":";  // ':' first: a missing value is reported as ':'
    std::vector<option> longs;
};

// For the present table the letters come out as ":o:0ij:qh". Codes without a letter start at 256,
// beyond any char, so "to", entry 0, gets 256 and "json", entry 5, gets 261.
GetoptTable getopt_table()
{
    GetoptTable g;
    for (std::size_t i = 0; i < table_size; ++i) {
        const Option &e = table[i];
        const int has = e.value == Option::none       ? no_argument
                        : e.value == Option::required ? required_argument
                                                      : optional_argument;
        // The name pointer is borrowed from the static table. The null flag makes getopt_long
        // return the code instead of storing it somewhere.
        g.longs.push_back({e.name, has, nullptr, code_of(i)});
        if (e.letter) {
            g.letters += e.letter;
            if (e.value != Option::none)
                g.letters += e.value == Option::required ? ":" : "::";
        }
    }
    // getopt_long takes no count; it stops at this all-zero entry.
    g.longs.push_back({nullptr, 0, nullptr, 0});
    return g;
}

// The refusal of what getopt_long reported as code '?' (an unknown
// option, or a value given to one that takes none) or ':' (a value
// missing); current is the argument it worked on.
UsageError refusal(int code, const char *current, bool written_long)
{
    std::size_t i = 0;
    const Option *e = entry_of(optopt, &i);
    if (code == ':')
        return UsageError{"option " + (e ? spelling(*e, written_long) : std::string(current)) + " needs a value"};
    // A known long option reported as '?' was given a value it does not take: "--json=x" leaves
    // 261 in optopt and is refused as "--json".
    if (e && written_long)
        return UsageError{"option " + spelling(*e, true) + " takes no value"};
    if (optopt == 0 || written_long) {
        std::string arg = current;
        // Only the name is shown: "--foo=bar" becomes "--foo". Without a '=', find gives npos and
        // substr keeps the whole argument.
        return UsageError{"unknown option " + term::escape_prefix(arg.substr(0, arg.find('=')))};
    }
    return UsageError{std::string("unknown option -") + static_cast<char>(optopt)};
}

}  // namespace

Options parse(int argc, char **argv)
{
    // getopt_long gets pointers into g on each call, so g must live until the loop ends.
    const GetoptTable g = getopt_table();
    Options o;
    std::vector<int> seen(table_size, 0);
    // Silences getopt's own messages; errors are reported through UsageError instead.
    opterr = 0;
    optind = 0;  // a full reset of getopt's state
    for (;;) {
        // getopt_long sets this only when it matches a long option, so it must restart at -1 on
        // each round; a value left from an earlier round would make "-o" be spelled "--output".
        int long_index = -1;
        const int code = getopt_long(argc, argv, g.letters.c_str(), g.longs.data(), &long_index);
        if (code == -1)
            break;
        // The argument that getopt_long just worked on, for the messages.
        const char *current = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        const bool written_long = std::strncmp(current, "--", 2) == 0;
        if (code == '?' || code == ':')
            throw refusal(code, current, written_long);
        std::size_t i = 0;
        const Option *e = entry_of(code, &i);
        if (!e)
            throw UsageError{std::string("unknown option ") + current};
        const std::string name = spelling(*e, long_index >= 0);
        // Counted by table entry, not by spelling, so "-o a --output=b" is a repeat.
        if (seen[i]++ && !e->repeatable)
            throw UsageError{"option " + name + " is given twice"};
        // A left-out optional value has a null optarg and passes, while "--backup=" is refused
        // here. An empty string in Options::backup therefore means that --backup stood alone.
        if (optarg && !*optarg && e->value != Option::none)
            throw UsageError{"option " + name + " needs a value, not an empty one"};
        e->store(o, e->value == Option::none ? nullptr : optarg);
    }
    // getopt_long has moved the operands behind the options by now, so the rest of argv is exactly
    // the operands, in the order given, including what followed "--".
    for (int k = optind; k < argc; ++k)
        o.operands.push_back(argv[k]);
    return o;
}

std::string help()
{
    constexpr std::size_t column = 26;  // where the texts start
    std::string s;
    for (std::size_t i = 0; i < table_size; ++i) {
        const Option &e = table[i];
        // Both beginnings are 8 characters wide, so the long names line up with or without a
        // letter.
        std::string left = e.letter ? std::string("  -") + e.letter + ", --" : std::string("      --");
        left += e.name;
        if (e.value == Option::required)
            left += std::string("=") + e.value_name;
        else if (e.value == Option::optional)
            left += std::string("[=") + e.value_name + "]";
        std::string text = e.help;
        s += left;
        // At least two blanks must separate the option from its text. "      --backup[=CONTROL]"
        // is 24 characters and just fits; anything longer puts its text on the next line. The test
        // also keeps the subtraction below from wrapping.
        if (left.size() + 2 > column)
            s += "\n" + std::string(column, ' ');
        else
            s += std::string(column - left.size(), ' ');
        // Indents each continuation line to the text column. The step of column + 1 passes the
        // newline and the blanks just inserted, so the search resumes at the next line's first
        // character and does not find the same newline again.
        for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += column + 1)
            text.insert(at + 1, column, ' ');
        s += text + "\n";
    }
    return s;
}

}  // namespace igrp::options
