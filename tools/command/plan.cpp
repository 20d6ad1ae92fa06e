// SPDX-License-Identifier: MIT
// plan.cpp - the command line checked, the chain loaded, the limits and
// colours of a run.
#include "plan.hpp"

#include "errno_text.hpp"
#include "file_writer.hpp"
#include "input_walk.hpp"
#include "layouts.hpp"
#include "library_file.hpp"
#include "model_json.hpp"
#include "term.hpp"

#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace igrp::command {

// print_version calls this too, so without --library the version output names the library that a
// run would load.
std::string default_library()
{
    return igrp::library_file::default_library(igrp::library_file::running_program(),
                                               IGRP_INSTALLED_LIBRARY, IGRP_BUILD_TOOL,
                                               IGRP_BUILD_LIBRARY);
}

namespace {

// A name that a list gives: the file of that name.  Only the command
// line's "-" is standard input; a list's "-" is the file "-" in the
// current folder, taken and shown as "./-".
std::string listed(std::string name) { return name == "-" ? "./-" : name; }

// The paths that --files-from lists, after the PATH operands: one a line,
// or each ending in a NUL byte with -0; empty names are passed over.
void read_list(Plan &plan)
{
    const options::Options &o = plan.options;
    const bool from_stdin = *o.files_from == "-";
    std::FILE *in = from_stdin ? stdin : std::fopen(o.files_from->c_str(), "rbe");
    if (!in)
        throw Failure{exit_usage, "--files-from: " + term::file_name(*o.files_from) + ": cannot read: " +
                                      text::errno_text(errno)};
    const int end = o.null_separated ? '\0' : '\n';
    std::string name;
    for (int c; (c = std::getc(in)) != EOF;) {
        if (c != end) {
            name += static_cast<char>(c);
            continue;
        }
        if (!name.empty())
            plan.paths.push_back(listed(std::move(name)));
        name.clear();
    }
    const bool failed = std::ferror(in);
    if (!from_stdin)
        std::fclose(in);
    if (failed)
        throw Failure{exit_usage, "--files-from: " + term::file_name(*o.files_from) + ": cannot read"};
    if (!name.empty())
        plan.paths.push_back(listed(std::move(name)));
    if (from_stdin)
        for (const std::string &p : plan.paths)
            if (p == "-")
                throw usage("--files-from - reads the names from standard input; '-' cannot also be an input");
    if (plan.paths.empty())
        throw usage("--files-from " + term::file_name(*o.files_from) + " lists no file, and no PATH is given");
}

// Where the output goes.  The options that would make two answers are
// refused before (check_operands): --report=json with --json or -o -,
// --check with -o, -i or --json.
Route route_of(const options::Options &o)
{
    using Shown = Route::Shown;
    Route r;
    const bool to_stdout = o.output && files::is_standard_output(*o.output);
    const bool model_shown = o.json || to_stdout;
    r.shown = o.report_json ? Shown::report
              : model_shown ? Shown::model
              : o.quiet     ? Shown::quiet
              : o.check     ? Shown::check
                            : Shown::summary;
    r.warnings = !o.quiet && !o.check;
    r.progress = !o.quiet && !o.report_json;
    if (o.output && !to_stdout)
        r.file = *o.output;
    r.file_meanwhile = r.file && r.shown != Shown::model;
    r.in_place = o.in_place;
    return r;
}

// The combinations of operands and options that make no sense.
void check_operands(Plan &plan)
{
    const options::Options &o = plan.options;
    const std::size_t first_path = o.to ? 0 : 1;  // with --to there is no CONVERSION
    if (o.operands.size() < first_path + (o.files_from ? 0 : 1))
        throw usage(o.to ? "--to needs a MODEL.json (or several model files and folders)"
                         : "a CONVERSION and a MODEL.json are needed (or several model files and folders)");
    if (o.operands.size() < first_path)
        throw usage("a CONVERSION is needed (or --to LAYOUT)");
    plan.paths.assign(o.operands.begin() + static_cast<std::ptrdiff_t>(first_path), o.operands.end());
    if (o.null_separated && !o.files_from)
        throw usage("-0 says how the names of --files-from end; it needs --files-from");
    if (o.files_from)
        read_list(plan);
    // A list is a batch even of one file: named blocks and a total line.
    plan.batch = o.files_from || plan.paths.size() > 1 || (!plan.paths.empty() && files::is_folder(plan.paths[0]));
    if (o.output && o.in_place)
        throw usage("-o and -i cannot be used together");
    if (o.output && plan.batch)
        throw usage("-o writes one model file; it cannot be used with several inputs or a folder "
                    "(-i converts each file in place)");
    if (o.json && (plan.batch || o.in_place))
        throw usage("--json prints one model; it cannot be used with several inputs, a folder or -i");
    if ((o.backup || o.suffix) && !o.in_place)
        throw usage(std::string(o.backup ? "--backup" : "--suffix") +
                    " keeps the files that -i replaces; it needs -i");
    if (o.backup && !o.backup->empty() && !files::parse_backup_control(*o.backup))
        throw usage("--backup takes none, off, numbered, t, existing, nil, simple or never, not \"" +
                    term::escape_prefix(*o.backup) +
                    "\" (a suffix is given with --suffix)");
    if (o.suffix && o.suffix->find('/') != std::string::npos)
        throw usage("--suffix: the suffix cannot hold a '/'");
    if (o.suffix && o.suffix->size() >= 5 && o.suffix->compare(o.suffix->size() - 5, 5, ".json") == 0)
        throw usage("--suffix: a backup ending in .json would be taken for a model file");
    if (o.in_place)
        for (const std::string &p : plan.paths)
            if (p == "-")
                throw usage("-i cannot replace standard input");
    if (o.report_json && (o.json || (o.output && files::is_standard_output(*o.output))))
        throw usage("--report=json prints a report on standard output; it cannot be used with --json or -o -");
    if (o.check && (o.output || o.in_place || o.json))
        throw usage("--check writes nothing; it cannot be used with -o, -i or --json");
}

// The most a pipe, a device or standard input may deliver:
// IGRP_CONVERT_INPUT_LIMIT bytes (a suffix K, M or G multiplies by 1024
// once, twice, thrice), else 1 GiB.
std::size_t input_limit()
{
        const char *text = std::getenv("IGRP_CONVERT_INPUT_LIMIT");
    if (!text || !*text)
        return model_json::default_stream_limit;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    int shift = 0;
    // The post-increment steps past the suffix, so the letter is afterwards read as end[-1] and
    // the *end test below sees what follows it. "512M" gives a shift of 20, and "512MB" is refused
    // for the B.
    if (*end == 'K' || *end == 'M' || *end == 'G')
        shift = *end++ == 'K' ? 10 : end[-1] == 'M' ? 20 : 30;
    // The limit is shifted down instead of n up, since n << shift could overflow before it was
    // compared. With a limit of 4G - 1, "3G" passes because 3 <= 3 and "4G" fails. The digit test
    // refuses the blanks and signs that strtoull would accept.
    if (errno || end == text || *end || !std::isdigit(static_cast<unsigned char>(*text)) ||
        n > (model_json::max_file_size >> shift))
        throw Failure{exit_usage, "IGRP_CONVERT_INPUT_LIMIT must be a number of bytes (a suffix K, M or G "
                                  "allowed) of at most 4G - 1, not \"" + std::string(text) + "\""};
    return static_cast<std::size_t>(n << shift);
}

// A layout that --to or --from names.
std::size_t layout_option(const std::string &name, const char *option, bool latest_too)
{
    if (latest_too && name == "latest")
        return layouts::latest;
    if (const std::optional<std::size_t> at = layouts::find(name))
        return *at;
    throw usage(std::string(option) + ": unknown layout \"" + term::escape_prefix(name) + "\"; the layouts are " +
                layouts::names() + (latest_too ? " (or latest)" : ""));
}

// The step's alias, "7.0-8.0", for messages.
std::string alias(const conversion::Step &step) { return step.conversion->alias; }

// The names of the layout steps, in order, for load_chain.
std::string layout_steps()
{
    std::string names;
    for (std::size_t i = 0; i < layouts::count; ++i)
        if (const conversion::Conversion *c = conversion::step_to(i))
            names += (names.empty() ? "" : ",") + std::string(c->entry);
    return names;
}

// Named layout steps must come in the order of the layouts: each file
// runs the ones it still needs, in turn.
void check_order(const conversion::Chain &chain)
{
    std::optional<std::size_t> last;
    const conversion::Step *last_step = nullptr;
    for (const conversion::Step &step : chain.steps) {
        const std::optional<std::size_t> t = conversion::target_of(*step.conversion);
        if (!t)
            continue;
        if (last && *t <= *last)
            throw usage("the layout steps must be named in the order of the layouts (" + alias(step) +
                        " cannot follow " + alias(*last_step) + "); --to " + layouts::table[layouts::latest].name +
                        " runs every step a file needs, in order");
        last = t;
        last_step = &step;
    }
}

std::string add_name(std::string name, const conversion::Step &step)
{
    return name + (name.empty() ? "" : " then ") + step.conversion->entry;
}

}  // namespace

bool in_shard(const Plan &plan, const std::string &path)
{
    const options::Options &o = plan.options;
    // Zero shards means that --shard was not given; returning here also keeps the remainder below
    // from dividing by zero.
    if (!o.shards)
        return true;
    // FNV-1a, 64 bits, over the bytes of the path: the same on every
    // machine and in every run.
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : path) {
        // Whether plain char is signed depends on the platform. Without the cast a byte above 127
        // could be sign-extended and give another hash there, moving the file to another shard.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // The remainder runs from 0 to N - 1 and K from 1 to N, hence the + 1: with N = 3 a remainder
    // of 2 belongs to shard 3. Each path falls into exactly one shard, so N runs with the same
    // list cover it without overlap.
    return h % o.shards + 1 == o.shard;
}

FileSteps steps_for(const Plan &plan, const std::string &recorded, const std::string &file)
{
    FileSteps f;
    f.before = recorded.empty() ? plan.from : layouts::find(recorded);
    std::optional<std::size_t> at = f.before;
    const auto run = [&](const conversion::Step &step) {
        f.chain.steps.push_back(step);
        f.chain.name = add_name(f.chain.name, step);
    };
    if (plan.to) {
        if (!at)
            throw Failure{exit_bad_input, file + ": the file records no layout; say which it is in with --from "
                                                 "LAYOUT (the layouts are " + layouts::names() + ")"};
        for (const conversion::Step &step : plan.chain.steps) {
            const std::optional<std::size_t> target = conversion::target_of(*step.conversion);
            assert(target && "--to loads the layout steps alone");
            const std::size_t t = *target;
            if (t > *at && t <= *plan.to)
                run(step);
        }
        f.after = std::max(*at, *plan.to);
        return f;
    }
    for (const conversion::Step &step : plan.chain.steps) {
        const std::optional<std::size_t> t = conversion::target_of(*step.conversion);
        if (!t) {  // not a layout step: it runs on any layout and keeps it
            run(step);
            continue;
        }
        assert(*t > 0 && "no step brings a model to the oldest layout");
        const std::size_t source = *t - 1;
        if (!at)  // naming the step says that the file is at its source layout
            f.before = at = source;
        if (*at >= *t) {
            f.skipped.push_back(alias(step) + ": already at " + layouts::table[*at].name);
            continue;
        }
        if (conversion::steps_between(*at, source))
            throw Failure{exit_bad_input, file + ": the file is at layout " + layouts::table[*at].name + " and " +
                                              alias(step) + " converts from " + layouts::table[source].name +
                                              "; --to " + layouts::table[*t].name +
                                              " runs every step between, in order"};
        run(step);
        at = t;
    }
    f.after = at;
    return f;
}

std::string layout_help()
{
    std::string s = "LAYOUT is one of the layouts, oldest first, each with the step that\n"
                    "brings a model to it from the one before (a file records its layout as\n"
                    "\"layout\": \"" + std::string(layouts::table[layouts::latest].name) + "\"):\n";
    for (std::size_t i = 0; i < layouts::count; ++i) {
        const layouts::Layout &l = layouts::table[i];
        std::string line = std::string("  ") + l.name;
        line.append(line.size() < 13 ? 13 - line.size() : 1, ' ');
        const conversion::Conversion *c = conversion::step_to(i);
        line += c ? c->alias : i == 0 ? "(the oldest)" : "(nothing of IGRP changes)";
        s += line + "\n";
    }
    return s;
}

Plan make_plan(const options::Options &o)
{
    Plan plan(o, o.library ? *o.library : default_library());
    check_operands(plan);
    if (o.to)
        plan.to = layout_option(*o.to, "--to", true);
    if (o.from)
        plan.from = layout_option(*o.from, "--from", false);
    try {
        plan.chain = conversion::load_chain(plan.library, o.to ? layout_steps() : o.operands[0]);
    } catch (const conversion::ChainError &e) {
        throw e.unknown ? usage(e.message) : Failure{exit_usage, e.message};
    }
    check_order(plan.chain);
    plan.route = route_of(o);
    plan.input_limit = input_limit();
    plan.color_out = term::use_color(o.color, STDOUT_FILENO);
    plan.color_err = term::use_color(o.color, STDERR_FILENO);
    return plan;
}

}  // namespace igrp::command
