// SPDX-License-Identifier: MIT
// The command line's promises: -j takes a number of files from 1 to 256
// and nothing else; options come anywhere among the arguments and "--"
// ends them; every usage error, in one table; IGRP_CONVERT_INPUT_LIMIT is a number of bytes with an optional K,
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

// Every usage error, and every refusal of what the command line names (a
// library, an entry point, an object), in one table: status 1, nothing on
// standard output, the message first on standard error ("igrp-convert:
// MESSAGE"), GNU's "Try ..." line last after a usage error, and nothing
// written: no -o file, the model files as they were.  In the arguments
// and messages, {model}, {m}, {n}, {models}, {dir}, {out} and {leaky} are
// filled in.  Every option but --object is given once at most.
TEST_F(Options, UsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
        bool usage = true;  // ends with the pointer to --help
    };
    const Case cases[] = {
        // Operands.
        {{"-o", "{out}"}, "a CONVERSION and a MODEL.json are needed"},
        {{"-o", "{out}", "11.5-12.0"}, "a CONVERSION and a MODEL.json are needed"},
        {{"--to", "12.0"}, "--to needs a MODEL.json"},
        {{"-o", "{out}", "11.5-12.0", "{model}", "{model}"},
         "-o writes one model file; it cannot be used with several inputs or a folder"},
        {{"-o", "{out}", "11.5-12.0", "{m}", "{n}"}, "-o writes one model file; it cannot be used with "
                                                    "several inputs or a folder"},
        {{"-o", "{out}", "11.5-12.0", "{models}"}, "-o writes one model file"},
        // Options and their values.
        {{"-o", "{out}", "--bogus", "11.5-12.0", "{model}"}, "unknown option --bogus"},
        {{"-qz", "11.5-12.0", "{m}"}, "unknown option -z"},
        {{"-o", "{out}", "11.5-12.0", "{model}", "--object"}, "option --object needs a value"},
        {{"-o", "{out}", "--json=yes", "11.5-12.0", "{model}"}, "option --json takes no value"},
        {{"--backup=", "-i", "11.5-12.0", "{m}"}, "option --backup needs a value, not an empty one"},
        {{"-j", "0", "11.5-12.0", "{m}"}, "option -j needs a number of files at a time from 1 to 256, not \"0\""},
        {{"--jobs=4x", "11.5-12.0", "{m}"}, "option -j needs a number of files at a time from 1 to 256, not \"4x\""},
        {{"--to", "13.0", "{model}"},
         "--to: unknown layout \"13.0\"; the layouts are 7.0, 8.0, 11.5, 12.0 (or latest)"},
        {{"--to", "12.0", "--from", "latest", "{model}"}, "--from: unknown layout \"latest\""},
        // Options given twice.
        {{"-o", "{out}", "-o", "{dir}/other.json", "11.5-12.0", "{model}"}, "option -o is given twice"},
        {{"--source", "r1", "--source", "r1", "11.5-12.0", "{model}"}, "option --source is given twice"},
        {{"-j", "1", "-j", "2", "11.5-12.0", "{model}"}, "option -j is given twice"},
        {{"--jobs=1", "--jobs=1", "11.5-12.0", "{model}"}, "option --jobs is given twice"},
        {{"--library", IGRP_LIBRARY_FILE, "--library", IGRP_LIBRARY_FILE, "11.5-12.0", "{model}"},
         "option --library is given twice"},
        {{"--color", "--color=never", "11.5-12.0", "{model}"}, "option --color is given twice"},
        {{"-i", "--backup", "--backup=.b", "11.5-12.0", "{model}"}, "option --backup is given twice"},
        {{"-q", "--quiet", "11.5-12.0", "{model}"}, "option --quiet is given twice"},
        {{"--json", "--json", "11.5-12.0", "{model}"}, "option --json is given twice"},
        {{"--check", "--check", "11.5-12.0", "{model}"}, "option --check is given twice"},
        {{"-i", "-i", "11.5-12.0", "{model}"}, "option -i is given twice"},
        // Options that do not go together.
        {{"-o", "{dir}/out.json", "-i", "11.5-12.0", "{m}"}, "-o and -i cannot be used together"},
        {{"--json", "11.5-12.0", "{m}", "{n}"}, "--json prints one model"},
        {{"--backup", "11.5-12.0", "{m}"}, "--backup keeps the files that -i replaces; it needs -i"},
        {{"-i", "--suffix=a/b", "11.5-12.0", "{m}"}, "--suffix: the suffix cannot hold a '/'"},
        {{"--suffix=.old", "11.5-12.0", "{m}"}, "--suffix keeps the files that -i replaces; it needs -i"},
        {{"-i", "--suffix=.old.json", "11.5-12.0", "{m}"},
         "--suffix: a backup ending in .json would be taken for a model file"},
        {{"-i", "--backup=numbred", "11.5-12.0", "{m}"},
         "--backup takes none, off, numbered, t, existing, nil, simple or never, not \"numbred\""},
        {{"-i", "--backup=.orig", "11.5-12.0", "{m}"}, "--backup takes none, off"},
        {{"-i", "11.5-12.0", "-"}, "-i cannot replace standard input"},
        {{"--check", "-i", "11.5-12.0", "{m}"}, "--check writes nothing; it cannot be used with -o, -i or --json"},
        // Conversions and the library.
        {{"-o", "{out}", "nonsense", "{model}"},
         "unknown conversion \"nonsense\"; the conversions are:\n"
         "  7.0-8.0    igrp_params_convert_70_to_80\n"
         "  11.5-12.0  igrp_parameters_11_5_to_12_0_convert\n"},
        {{"7.0-8.0,bogus", "{m}"}, "unknown conversion \"bogus\"; the conversions are:\n  7.0-8.0"},
        {{"7.0-8.0,", "{m}"}, "unknown conversion \"\""},
        {{"-o", "{out}", "--library", "{dir}/missing.so", "11.5-12.0", "{model}"},
         "cannot load the conversion library: {dir}/missing.so", false},
        {{"-o", "{out}", "--library", "{leaky}", "7.0-8.0", "{model}"},
         "{leaky}: the library has no entry point igrp_params_convert_70_to_80; it has:\n"
         "  11.5-12.0  igrp_parameters_11_5_to_12_0_convert\n", false},
        // The objects named.
        {{"-o", "{out}", "--object", "r9", "11.5-12.0", "{model}"},
         "{model}: no object named \"r9\" (--object)", false},
        {{"-o", "{out}", "--source", "r9", "11.5-12.0", "{model}"},
         "{model}: no object named \"r9\" (--source)", false},
        {{"-o", "{out}", "--source", "r1", "--object", "r1", "11.5-12.0", "{model}"},
         "\"r1\" is the --source object; it is only read", false},
    };
    const std::string models = dir + "/models", out_dir = dir + "/out";
    fs::create_directories(models);
    fs::create_directories(out_dir);
    const std::string m = models + "/m.json", n = models + "/n.json";
    fs::copy_file(before, m);
    fs::copy_file(before, n);
    const auto fill = [&](std::string s) {
        for (const auto &[key, value] : {std::pair<std::string, std::string>{"{model}", before},
                                         {"{models}", models}, {"{m}", m}, {"{n}", n}, {"{dir}", dir},
                                         {"{out}", out_dir + "/model.json"}, {"{leaky}", IGRP_LEAKY_LIBRARY}})
            for (std::size_t at; (at = s.find(key)) != std::string::npos;)
                s.replace(at, key.size(), value);
        return s;
    };
    const std::string model_text = slurp(before);
    const std::string hint = "\nTry 'igrp-convert --help' for more information.\n";
    for (const Case &c : cases) {
        std::vector<std::string> args;
        for (const std::string &a : c.args)
            args.push_back(fill(a));
        SCOPED_TRACE(fill(c.message));
        const Outcome r = convert(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("igrp-convert: " + fill(c.message), 0), 0u) << r.err;
        const bool hinted =
            r.err.size() >= hint.size() && r.err.compare(r.err.size() - hint.size(), hint.size(), hint) == 0;
        EXPECT_EQ(hinted, c.usage) << r.err;
        EXPECT_TRUE(names_in(out_dir).empty());
        EXPECT_FALSE(fs::exists(dir + "/other.json"));
        EXPECT_FALSE(fs::exists(dir + "/out.json"));
        EXPECT_EQ(names_in(models), (std::vector<std::string>{"m.json", "n.json"}));
        EXPECT_EQ(slurp(m), model_text);
    }
    // --object may be given again, for another object.
    const Outcome objects = convert({"--object", "r1", "--object", "r2", "--check", "11.5-12.0", before});
    EXPECT_EQ(objects.status, 4) << objects.err;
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
