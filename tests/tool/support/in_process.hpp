// SPDX-License-Identifier: MIT
// in_process.hpp - igrp-convert's command taken in-process, for the tests
// of what the options, the plan and the work on one file decide: a
// command line parsed as main parses it, its plan made, a file's report,
// and a refusal's status and lines as main prints them.  For test
// programs that link igrp_command.
#ifndef IGRP_TESTS_IN_PROCESS_HPP
#define IGRP_TESTS_IN_PROCESS_HPP

#include "exit_status.hpp"
#include "file_job.hpp"
#include "input_walk.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "report.hpp"
#include "run_process.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace tooltest {

// args parsed as main parses them, the program's name put first.  Throws
// UsageError.
inline igrp::options::Options parsed(std::vector<std::string> args)
{
    args.insert(args.begin(), "igrp-convert");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    return igrp::options::parse(static_cast<int>(argv.size()), argv.data());
}

// Standard output's part of a report, whole.
inline std::string joined(const igrp::command::Report &r)
{
    std::string s;
    for (const std::string &piece : r.out)
        s += piece;
    return s;
}

// A command line's plan, with the options it reads kept beside it; the
// library is this build's unless args name one, and the colour never
// unless they say (the test's own output may be a terminal).  Throws what
// make_plan and parse throw.
class Planned {
public:
    explicit Planned(std::vector<std::string> args) : options_(parsed(with_library(std::move(args)))),
                                                      plan_(igrp::command::make_plan(options_))
    {
    }
    Planned(const Planned &) = delete;
    Planned &operator=(const Planned &) = delete;

    const igrp::command::Plan &plan() const { return plan_; }
    // The report of the work on one input, as a worker makes it.
    igrp::command::Report report(const igrp::files::Input &input) const
    {
        return igrp::command::FileJob(plan_, input).run();
    }
    igrp::command::Report report(const std::string &path) const { return report(igrp::files::Input{path, ""}); }

private:
    static std::vector<std::string> with_library(std::vector<std::string> args)
    {
        if (std::find(args.begin(), args.end(), "--library") == args.end())
            args.insert(args.begin(), {"--library", IGRP_LIBRARY_FILE});
        if (std::none_of(args.begin(), args.end(), [](const std::string &a) { return a.rfind("--color", 0) == 0; }))
            args.insert(args.begin(), "--color=never");
        return args;
    }
    igrp::options::Options options_;
    igrp::command::Plan plan_;
};

// A command line of one file taken as main takes it, in-process: parsed,
// its plan made and its file worked on.  The status, standard output and
// standard error of that file's report, or of a refusal as main prints
// it; status -1 for a command line of several files.
inline Outcome taken(const std::vector<std::string> &args)
{
    using namespace igrp::command;
    Outcome r;
    try {
        const Planned planned(args);
        if (planned.plan().paths.size() != 1) {
            r.err = "a batch, not one file";
            return r;
        }
        const Report report = planned.report(planned.plan().paths[0]);
        r = {report.status, joined(report), report.err};
    } catch (const igrp::options::UsageError &u) {
        r = {exit_usage, "", error_lines(usage(u.message).message)};
    } catch (const Failure &f) {
        r = {f.status, "", error_lines(f.message)};
    }
    return r;
}

// The reports of a run's inputs as its workers make them, in input
// order, without the printer: the worst status, standard output's parts
// and standard error's, each joined.
inline Outcome worked(const Planned &planned)
{
    Outcome r{0, "", ""};
    igrp::files::collect_inputs(planned.plan().paths, [&](const igrp::files::Input &in) {
        const igrp::command::Report report = planned.report(in);
        r.status = igrp::command::worse(r.status, report.status);
        r.out += joined(report);
        r.err += report.err;
    });
    return r;
}

}  // namespace tooltest

#endif  // IGRP_TESTS_IN_PROCESS_HPP
