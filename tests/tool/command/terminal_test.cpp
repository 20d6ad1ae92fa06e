// SPDX-License-Identifier: MIT
// igrp-convert on a terminal and off it: colour only where it is wanted,
// and names from a model file shown so that they cannot drive the
// terminal.
#include "pty_process.hpp"
#include "run_process.hpp"
#include "scratch_test.hpp"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string examples = IGRP_EXAMPLES_DIR;
const std::string regroup = examples + "/regroup/before.json";

// The tool on a new pseudo terminal, the environment changed as env says.
std::pair<int, std::string> on_terminal(const std::vector<std::string> &args,
                                        const std::vector<std::pair<const char *, const char *>> &env)
{
    return tooltest::on_terminal(IGRP_CONVERT, args, env);
}

const std::string changed_line =
    "\033[33m  changed  IGRP Parameters [0].Redistribution: Disabled -> Enabled\033[0m\n";
const std::string added_line = "\033[32m  added    IGRP Parameters [0].Start Time: \"constant (2.50)\"\033[0m\n";
const std::string warning_start = "\033[1;35mwarning:\033[0m Object (r2, igrp_router)";

TEST(Terminal, ColourOnATerminalUnlessNoColorDumbOrNever)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        const char *no_color, *term;
        bool coloured;
    };
    const Case cases[] = {
        {"auto", {}, nullptr, "xterm", true},
        {"auto, NO_COLOR empty", {}, "", "xterm", true},
        {"auto, NO_COLOR", {}, "1", "xterm", false},
        {"auto, TERM dumb", {}, nullptr, "dumb", false},
        {"never", {"--color=never"}, nullptr, "xterm", false},
        {"always over NO_COLOR", {"--color=always"}, "1", "xterm", true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"7.0-8.0", regroup});
        const auto [status, seen] = on_terminal(args, {{"NO_COLOR", c.no_color}, {"TERM", c.term}});
        EXPECT_EQ(status, 0) << c.what << "\n" << seen;
        if (c.coloured) {
            EXPECT_NE(seen.find(changed_line), std::string::npos) << c.what << "\n" << seen;
            EXPECT_NE(seen.find(added_line), std::string::npos) << c.what << "\n" << seen;
            EXPECT_NE(seen.find(warning_start), std::string::npos) << c.what << "\n" << seen;
            EXPECT_NE(seen.find("\nr3 (igrp_router): no change\n"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(seen.find('\033'), std::string::npos) << c.what << "\n" << seen;
        }
    }
}

class OffTerminal : public tooltest::ScratchTest {
protected:
    OffTerminal() : ScratchTest("igrp-terminal") {}
    tooltest::Outcome convert(std::vector<std::string> args)
    {
        args.insert(args.begin(), IGRP_CONVERT);
        return tooltest::run(args, dir);
    }
};

TEST_F(OffTerminal, NoColourInAFileUnlessAlways)
{
    // Standard output and error are files here; TERM and NO_COLOR as the
    // test runs with them.
    const tooltest::Outcome plain = convert({"7.0-8.0", regroup});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find('\033'), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err.find('\033'), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err, tooltest::slurp(examples + "/regroup/warnings.txt"));

    for (const char *always : {"--color=always", "--color"}) {
        const tooltest::Outcome c = convert({always, "7.0-8.0", regroup});
        EXPECT_EQ(c.status, 0) << always << c.err;
        EXPECT_NE(c.out.find(changed_line), std::string::npos) << always << "\n" << c.out;
        EXPECT_EQ(c.err.rfind(warning_start, 0), 0u) << always << "\n" << c.err;
    }
    // The model itself is never coloured.
    const tooltest::Outcome json = convert({"--color=always", "--json", "7.0-8.0", regroup});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.find('\033'), std::string::npos);
}

TEST_F(OffTerminal, ColorTakesAutoAlwaysOrNever)
{
    for (const char *bad : {"--color=sometimes", "--color=", "--color=ALWAYS"}) {
        const tooltest::Outcome r = convert({bad, "7.0-8.0", regroup});
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.out, "") << bad;
        EXPECT_NE(r.err.find("--color"), std::string::npos) << bad << ": " << r.err;
    }
}

TEST_F(OffTerminal, NamesFromTheModelAreShownEscaped)
{
    // An object whose name sets the terminal's title and whose model
    // breaks the line; it has no IGRP attributes, so the 7.0 to 8.0
    // conversion warns with both in the text.
    const std::string model = dir + "/names.json";
    std::ofstream(model) << R"({"objects": [
      {"name": "r1\u001b]0;owned\u0007", "model": "igrp\nrouter", "attributes": {}},
      {"name": "core1.lab", "model": "igrp_router", "attributes": {}}
    ]})";
    const tooltest::Outcome r = convert({"--color=never", "7.0-8.0", model});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\"r1\\e]0;owned\\a\" (\"igrp\\nrouter\"): no change\n"
              "core1.lab (igrp_router): no change\n"
              "converted 2 objects with igrp_params_convert_70_to_80: 0 changed, 2 warnings\n");
    EXPECT_EQ(r.err,
              "warning: Object (r1\\e]0;owned\\a, igrp\\nrouter) no longer has IGRP attributes.\n"
              "warning: Object (core1.lab, igrp_router) no longer has IGRP attributes.\n");
}

TEST_F(OffTerminal, FileNamesFoundInAFolderAreShownEscaped)
{
    // A folder's model file whose name turns the terminal red: its heading
    // and its warnings' prefix show the escape, not the sequence, in
    // double quotes.
    fs::create_directory(dir + "/models");
    const std::string name = "a\033[31m.json";
    fs::copy_file(examples + "/regroup/before.json", dir + "/models/" + name);
    fs::copy_file(examples + "/regroup/before.json", dir + "/models/b.json");
    const tooltest::Outcome r = convert({"--color=never", "7.0-8.0", dir + "/models"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\033'), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("==> \"" + dir + "/models/a\\e[31m.json\" <==\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("\"" + dir + "/models/a\\e[31m.json\": warning: Object (r2, igrp_router)"),
              std::string::npos) << r.err;
}

}  // namespace
