// SPDX-License-Identifier: MIT
// plan.cpp - the command line checked, the chain loaded, the limits and
// colours of a run.
#include "plan.hpp"

#include "input_walk.hpp"
#include "library_file.hpp"
#include "model_json.hpp"
#include "term.hpp"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace igrp::command {

const char *const program = "igrp-convert";

Failure usage(const std::string &message)
{
    return {exit_usage, message + "\n(try '" + program + " --help')"};
}

std::string error_lines(const std::string &message) { return std::string(program) + ": " + message + "\n"; }

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string default_library()
{
    return igrp::library_file::default_library(igrp::library_file::running_program(),
                                               IGRP_INSTALLED_LIBRARY, IGRP_BUILD_TOOL,
                                               IGRP_BUILD_LIBRARY);
}

namespace {

// The combinations of operands and options that make no sense.
void check_operands(Plan &plan)
{
    const options::Options &o = plan.options;
    if (o.operands.size() < 2)
        throw usage("a CONVERSION and a MODEL.json are needed (or several model files and folders)");
    plan.paths.assign(o.operands.begin() + 1, o.operands.end());
    plan.batch = plan.paths.size() > 1 || files::is_folder(plan.paths[0]);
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
        throw usage("--backup takes none, off, numbered, t, existing, nil, simple or never, not \"" + *o.backup +
                    "\" (a suffix is given with --suffix)");
    if (o.suffix && o.suffix->find('/') != std::string::npos)
        throw usage("--suffix: the suffix cannot hold a '/'");
    if (o.suffix && o.suffix->size() >= 5 && o.suffix->compare(o.suffix->size() - 5, 5, ".json") == 0)
        throw usage("--suffix: a backup ending in .json would be taken for a model file");
    if (o.in_place)
        for (const std::string &p : plan.paths)
            if (p == "-")
                throw usage("-i cannot replace standard input");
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
    if (*end == 'K' || *end == 'M' || *end == 'G')
        shift = *end++ == 'K' ? 10 : end[-1] == 'M' ? 20 : 30;
    if (errno || end == text || *end || !std::isdigit(static_cast<unsigned char>(*text)) ||
        n > (model_json::max_file_size >> shift))
        throw Failure{exit_usage, "IGRP_CONVERT_INPUT_LIMIT must be a number of bytes (a suffix K, M or G "
                                  "allowed) of at most 4G - 1, not \"" + std::string(text) + "\""};
    return static_cast<std::size_t>(n << shift);
}

}  // namespace

Plan make_plan(const options::Options &o)
{
    Plan plan(o, o.library ? *o.library : default_library());
    check_operands(plan);
    try {
        plan.chain = conversion::load_chain(plan.library, o.operands[0]);
    } catch (const conversion::ChainError &e) {
        throw e.unknown ? usage(e.message) : Failure{exit_usage, e.message};
    }
    plan.input_limit = input_limit();
    plan.color_out = term::use_color(o.color, STDOUT_FILENO);
    plan.color_err = term::use_color(o.color, STDERR_FILENO);
    return plan;
}

}  // namespace igrp::command
