// SPDX-License-Identifier: MIT
// golden_check - runs igrp-convert on one example and compares its result
// with the expected files written by hand.
//
//   golden_check TOOL EXAMPLE_DIR WORK_DIR
//
// The example holds before.json, after.json, warnings.txt and args (the
// tool's arguments before the model, separated by blanks).  The tool runs
// as "TOOL ARGS... -o WORK_DIR/after.json EXAMPLE_DIR/before.json" with the
// library it finds by default.  The converted model must equal after.json
// as parsed JSON, member order and the integer/real distinction included;
// standard error must equal warnings.txt line for line; before.json must
// be left as it was.  Exits 0 when all hold, 1 otherwise (a library that
// lacks the example's entry point makes the tool fail, and so the check).
#include "run_process.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <iostream>
#include <sstream>

namespace {

using json = nlohmann::ordered_json;
using tooltest::lines;

// The first line where two renderings differ, with a few lines of each.
void show_difference(const std::string &expected, const std::string &actual)
{
    const std::vector<std::string> e = lines(expected), a = lines(actual);
    std::size_t i = 0;
    while (i < e.size() && i < a.size() && e[i] == a[i])
        ++i;
    std::cerr << "first difference at line " << i + 1 << " of the canonical form:\n";
    for (std::size_t k = i; k < i + 5; ++k) {
        if (k < e.size()) std::cerr << "  expected: " << e[k] << "\n";
        if (k < a.size()) std::cerr << "  actual:   " << a[k] << "\n";
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::cerr << "usage: golden_check TOOL EXAMPLE_DIR WORK_DIR\n";
        return 1;
    }
    const std::string tool = argv[1], dir = argv[2], work = argv[3];

    std::vector<std::string> args;
    {
        std::istringstream in(tooltest::slurp(dir + "/args"));
        for (std::string a; in >> a;)
            args.push_back(a);
    }
    if (args.empty()) {
        std::cerr << dir << "/args: the first argument must name a conversion\n";
        return 1;
    }

    mkdir(work.c_str(), 0755);
    const std::string out_file = work + "/after.json";
    std::remove(out_file.c_str());
    const std::string before_text = tooltest::slurp(dir + "/before.json");

    std::vector<std::string> argv_tool{tool};
    argv_tool.insert(argv_tool.end(), args.begin(), args.end());
    argv_tool.insert(argv_tool.end(), {"-o", out_file, dir + "/before.json"});
    const tooltest::Outcome r = tooltest::run(argv_tool, work);

    bool ok = true;
    if (r.status != 0) {
        std::cerr << "exit status " << r.status << ", expected 0\nstderr:\n" << r.err;
        return 1;
    }
    try {
        const std::string expected = json::parse(tooltest::slurp(dir + "/after.json")).dump(1);
        const std::string actual = json::parse(tooltest::slurp(out_file)).dump(1);
        if (expected != actual) {
            std::cerr << "the converted model differs from after.json\n";
            show_difference(expected, actual);
            ok = false;
        }
    } catch (const std::exception &e) {
        std::cerr << "cannot compare the models: " << e.what() << "\n";
        ok = false;
    }
    const std::vector<std::string> want = lines(tooltest::slurp(dir + "/warnings.txt"));
    const std::vector<std::string> got = lines(r.err);
    if (want != got) {
        std::cerr << "standard error differs from warnings.txt\n";
        for (std::size_t i = 0; i < want.size() || i < got.size(); ++i) {
            const std::string w = i < want.size() ? want[i] : "(none)";
            const std::string g = i < got.size() ? got[i] : "(none)";
            std::cerr << (w == g ? "    " : "  ! ") << "line " << i + 1 << "\n      expected: " << w
                      << "\n      actual:   " << g << "\n";
        }
        ok = false;
    }
    if (tooltest::slurp(dir + "/before.json") != before_text) {
        std::cerr << "before.json was modified\n";
        ok = false;
    }
    if (ok)
        std::cout << "the converted model and the warnings match " << dir << "\n";
    return ok ? 0 : 1;
}
