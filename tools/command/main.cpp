// SPDX-License-Identifier: MIT
// igrp-convert - runs a conversion of the IGRP attribute library over
// network model files, as the host application does.
//
// The command alone: --help, --version, --list, and the run (plan.cpp: the
// command line checked and the chain loaded; batch.cpp: the inputs
// converted and printed in order; file_job.cpp: the work on one file).
// The model files are read and written by the model library (model/),
// the conversions loaded by the conversion layer (conversion/), files
// found and written by the file layer (files/).
#include "batch.hpp"
#include "errno_text.hpp"
#include "conversions.hpp"
#include "file_writer.hpp"
#include "descriptors.hpp"
#include "library_file.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "temporary_file.hpp"
#include "term.hpp"

#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <functional>
#include <string>

namespace {

using namespace igrp;
using namespace igrp::command;

// The conversions, then the layouts with their steps.
std::string conversions_and_layouts()
{
    std::string s;
    for (const conversion::Conversion &c : conversion::table)
        s += std::string("  ") + c.alias + std::string(11 - std::strlen(c.alias), ' ') +
             c.entry + "\n" + std::string(15, ' ') + c.what + "\n";
    return s + "\n" + layout_help();
}

std::string help()
{
    std::string s = std::string("usage: ") + program + " [options] CONVERSION MODEL.json\n"
        "       " + program + " [options] CONVERSION[,CONVERSION...] PATH...\n"
        "       " + program + " [options] --to LAYOUT PATH...\n"
        "\n"
        "Runs a conversion of the IGRP attribute library over the objects of a\n"
        "network model file, as the host application does, and shows what changed.\n"
        "A PATH is a model file, a folder (the *.json files under it, hidden ones\n"
        "skipped) or - (standard input); a chain of conversions runs them in turn\n"
        "on each object.\n"
        "\n"
        "CONVERSION is an entry point of the library or its alias:\n";
    s += conversions_and_layouts() +
         "\n"
         "Each object is converted in place (it is both target and source), or\n"
         "with --source from another object, which stays read-only.\n"
         "\n"
         "options:\n";
    s += options::help();
    s += "\n"
         "The summary (standard output) lists, per object, each attribute path\n"
         "added, changed or removed; the warnings the host received follow on\n"
         "standard error.\n"
         "\n"
         "exit status: 0 converted, 1 usage error, an output that cannot be\n"
         "written, or memory or file descriptors that ran out, 2 bad input\n"
         "(with --check also a folder's *.json entry left out), 3 the library\n"
         "broke the host's calling contract (the ledger entries are printed),\n"
         "4 --check found a file that would change, 5 -i found a file changed\n"
         "during the run (left as it is);\n"
         "for several files the most serious of theirs (3, 2, 1, 5, 4, 0);\n"
         "interrupted: 130 (SIGINT), 143 (SIGTERM).\n";
    return s;
}

// The tool's version, the file of the library it loads, then the
// copyright and the licence; status is set to 1 when that library cannot
// be loaded.
std::string version(const options::Options &o, int &status)
{
    std::string s = std::string(program) + " " + IGRP_VERSION + "\n";
    const std::string path = o.library ? *o.library : default_library();
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        s += "library: " + term::file_name(path) + " (cannot be loaded: " + (why ? why : "?") + ")\n";
        status = exit_usage;
    } else {
        const std::string file = igrp::library_file::loaded_file(lib);
        s += "library: " + term::file_name(file.empty() ? path : file) + "\n";
        status = exit_ok;
    }
    return s + "Copyright (C) 2026 The igrp_network_attr_conv developers.\n"
               "License MIT: <https://opensource.org/licenses/MIT>.\n"
               "This is free software: you are free to change and redistribute it.\n"
               "There is NO WARRANTY, to the extent permitted by law.\n";
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        const options::Options o = options::parse(argc, argv);
        // What only prints: written whole, and a standard output that
        // cannot take it (a full disk, a closed output) is an error said
        // on standard error, status 1, as for the summary of a run.
        if (o.help || o.version || o.list) {
            int status = exit_ok;
            files::write_stdout(o.help      ? help()
                                : o.version ? version(o, status)
                                            : "CONVERSION is an entry point of the library or its alias:\n" +
                                                  conversions_and_layouts());
            return status;
        }
        files::prepare();
        // As many descriptors as the hard limit allows: the run shares
        // them out among its workers and its walk.
        files::raise_open_file_limit();
        // A reader of standard output that goes away (| head) ends the
        // printing, not the run: the write fails with EPIPE, the printer
        // says so once, and the batch converts the rest of its files.
        signal(SIGPIPE, SIG_IGN);
        const auto start = std::chrono::steady_clock::now();
        const std::function<double()> seconds = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        Plan plan = make_plan(o);
        // One file: its model goes with the process.
        plan.model_left_at_exit = !plan.batch;
        return run(plan, seconds);
    } catch (const options::UsageError &u) {
        std::fputs(error_lines(usage(u.message).message).c_str(), stderr);
        return exit_usage;
    } catch (const Failure &f) {
        std::fputs(error_lines(f.message).c_str(), stderr);
        return f.status;
    } catch (const files::Error &e) {
        std::fputs(error_lines(e.message).c_str(), stderr);
        return exit_usage;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "%s: out of memory\n", program);
        return exit_usage;
    } catch (const std::system_error &e) {
        // EAGAIN: a batch's worker or walking thread cannot start.
        if (e.code() == std::errc::resource_unavailable_try_again)
            std::fprintf(stderr, "%s: cannot start a thread: %s\n", program,
                         text::errno_text(e.code().value()).c_str());
        else
            std::fprintf(stderr, "%s: %s\n", program, e.what());
        return exit_usage;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return exit_usage;
    }
}
