// SPDX-License-Identifier: MIT
// The command line's promises: -j takes a number of files from 1 to 256
// and nothing else; options come anywhere among the arguments and "--"
// ends them; an option that is not repeatable given twice is a usage
// error; IGRP_CONVERT_INPUT_LIMIT is a number of bytes with an optional K,
// M or G, at most 4G - 1.
#include "tool_fixture.hpp"

namespace {

using namespace tooltest;

const std::string before = examples + "/route-policy/before.json";

class Options : public ToolTest {};

TEST_F(Options, JobsTakeANumberFrom1To256)
{
    for (const std::vector<std::string> &jobs :
         {std::vector<std::string>{"-j", "1"}, {"-j256"}, {"--jobs=0256"}, {"-j", "17"}}) {
        SCOPED_TRACE(jobs[0]);
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"-q", "11.5-12.0", before, before});
        const Outcome r = convert(args);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    for (const char *bad : {"0", "257", "+4", " 4", "-1", "4 ", "0x10", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        const Outcome r = convert({"-j", bad, "11.5-12.0", before});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("igrp-convert: option -j needs a number of files at a time from 1 to 256, not \"" +
                                  std::string(bad) + "\"\n",
                              0),
                  0u)
            << r.err;
    }
}

// Options after the operands count as options; after "--" a word that
// begins with '-' is a PATH.
TEST_F(Options, OptionsComeAnywhereAndDoubleDashEndsThem)
{
    const Outcome json = convert({"11.5-12.0", before, "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, slurp(examples + "/route-policy/after.json"));

    fs::copy_file(before, scratch + "/-x.json");
    const Outcome dashed = shell("cd " + scratch + " && exec \"$TOOL\" --check 11.5-12.0 -- -x.json");
    EXPECT_EQ(dashed.status, 4) << dashed.err;
    EXPECT_EQ(dashed.out, "-x.json\n");
    const Outcome undashed = shell("cd " + scratch + " && exec \"$TOOL\" --check 11.5-12.0 -x.json");
    EXPECT_EQ(undashed.status, 1);
    EXPECT_EQ(undashed.err.rfind("igrp-convert: unknown option -x\n", 0), 0u) << undashed.err;
}

// Every option but --object once at most; the message names it as given.
TEST_F(Options, OptionsThatAreNotRepeatableGivenTwiceAreUsageErrors)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--source", "r1", "--source", "r1"}, "--source"},
        {{"-j", "1", "-j", "2"}, "-j"},
        {{"--jobs=1", "--jobs=1"}, "--jobs"},
        {{"--library", IGRP_LIBRARY_FILE, "--library", IGRP_LIBRARY_FILE}, "--library"},
        {{"--color", "--color=never"}, "--color"},
        {{"-i", "--backup", "--backup=.b"}, "--backup"},
        {{"-q", "--quiet"}, "--quiet"},
        {{"--json", "--json"}, "--json"},
        {{"--check", "--check"}, "--check"},
        {{"-i", "-i"}, "-i"},
    };
    for (const auto &[options, name] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"11.5-12.0", before});
        const Outcome r = convert(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("igrp-convert: option " + name + " is given twice\n", 0), 0u) << r.err;
    }
    const Outcome twice = convert({"--object", "r1", "--object", "r2", "--check", "11.5-12.0", before});
    EXPECT_EQ(twice.status, 4) << twice.err;
}

// A pipe of size bytes under a limit: a model that exactly fits is read,
// one byte more is refused; the suffixes multiply by 1024 once, twice,
// thrice; the limit is at most 4G - 1; anything but digits and a suffix is
// a usage error.
TEST_F(Options, InputLimitIsBytesWithASuffix)
{
    struct Case {
        const char *limit;
        std::size_t size;
        int status;
        std::string message;  // the start of standard error
    };
    const std::string bad_limit = "igrp-convert: IGRP_CONVERT_INPUT_LIMIT must be a number of bytes";
    const Case cases[] = {
        {"2048", 2048, 0, ""},
        {"2K", 2048, 0, ""},
        {"2K", 2049, 2, "igrp-convert: standard input: $: more than 2048 bytes from a pipe or device"},
        {"1M", 1 << 20, 0, ""},
        {"1M", (1 << 20) + 1, 2, "igrp-convert: standard input: $: more than 1048576 bytes from a pipe or device"},
        {"3G", 100, 0, ""},
        {"4095M", 100, 0, ""},
        {"4194303K", 100, 0, ""},
        {"4294967295", 100, 0, ""},
        {"4G", 100, 1, bad_limit},
        {"4096M", 100, 1, bad_limit},
        {"4194304K", 100, 1, bad_limit},
        {"4294967296", 100, 1, bad_limit},
        {"+1K", 100, 1, bad_limit},
        {" 1K", 100, 1, bad_limit},
        {"1k", 100, 1, bad_limit},
        {"1KB", 100, 1, bad_limit},
        {"K", 100, 1, bad_limit},
    };
    // At 8.0 already: the step has nothing to do, and --check exits 0.
    const std::string model = R"({"layout": "8.0", "objects": []})";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.limit) + " " + std::to_string(c.size));
        const std::string file = dir + "/model";
        spit(file, model + std::string(c.size - model.size(), ' '));
        const Outcome r = shell("cat " + file + " | IGRP_CONVERT_INPUT_LIMIT='" + c.limit +
                                "' exec \"$TOOL\" --check 7.0-8.0 -");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        if (c.message.empty()) {
            EXPECT_EQ(r.err, "");
        }
    }
}

}  // namespace
