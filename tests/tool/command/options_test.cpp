// SPDX-License-Identifier: MIT
// The command line's promises: -j takes a number of files from 1 to 256
// and nothing else; options come anywhere among the arguments and "--"
// ends them; every usage error, in one table; IGRP_CONVERT_INPUT_LIMIT is a number of bytes with an optional K,
// M or G, at most 4G - 1.  The options, the plan and the work on one file
// in-process, as main takes them; the process itself for what only it
// shows (its exit status and lines, a pipe on standard input).
#include "in_process.hpp"
#include "tool_fixture.hpp"

#include <cstdlib>

namespace {

using namespace tooltest;
using namespace igrp::command;
using igrp::options::UsageError;

const std::string before = examples + "/route-policy/before.json";

class Options : public ToolTest {};

TEST_F(Options, JobsTakeANumberFrom1To256)
{
    const std::pair<std::vector<std::string>, unsigned> good[] = {
        {{"-j", "1"}, 1}, {{"-j256"}, 256}, {{"--jobs=0256"}, 256}, {{"-j", "17"}, 17}};
    for (const auto &[jobs, n] : good) {
        SCOPED_TRACE(jobs[0]);
        std::vector<std::string> args = jobs;
        args.insert(args.end(), {"-q", "11.5-12.0", before, before});
        EXPECT_EQ(parsed(args).jobs, n);
    }
    for (const char *bad : {"0", "257", "+4", " 4", "-1", "4 ", "0x10", "99999999999999999999"}) {
        SCOPED_TRACE(bad);
        try {
            parsed({"-j", bad, "11.5-12.0", before});
            ADD_FAILURE() << "taken";
        } catch (const UsageError &u) {
            EXPECT_EQ(u.message,
                      "option -j needs a number of files at a time from 1 to 256, not \"" + std::string(bad) + "\"");
        }
    }
}

// Options after the operands count as options; after "--" a word that
// begins with '-' is a PATH.
TEST_F(Options, OptionsComeAnywhereAndDoubleDashEndsThem)
{
    const igrp::options::Options json = parsed({"11.5-12.0", before, "--json"});
    EXPECT_TRUE(json.json);
    EXPECT_EQ(json.operands, (std::vector<std::string>{"11.5-12.0", before}));
    const Outcome shown = taken({"11.5-12.0", before, "--json"});
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_EQ(shown.out, slurp(examples + "/route-policy/after.json"));

    const igrp::options::Options dashed = parsed({"--check", "11.5-12.0", "--", "-x.json"});
    EXPECT_TRUE(dashed.check);
    EXPECT_EQ(dashed.operands, (std::vector<std::string>{"11.5-12.0", "-x.json"}));
    try {
        parsed({"--check", "11.5-12.0", "-x.json"});
        ADD_FAILURE() << "-x.json taken for a PATH";
    } catch (const UsageError &u) {
        EXPECT_EQ(u.message, "unknown option -x");
    }
}

// Every usage error, and every refusal of what the command line names (a
// library, an entry point, an object), in one table: status 1, nothing on
// standard output, the message first on standard error ("igrp-convert:
// MESSAGE"), GNU's "Try ..." line last after a usage error, and nothing
// written: no -o file, the model files as they were.  In the arguments
// and messages, {model}, {m}, {n}, {models}, {dir}, {out} and {leaky} are
// filled in.  Every option but --object is given once at most.  Taken
// in-process (RefusalsEndTheProcessWithTheirLines: the same from main).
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
        const Outcome r = taken(args);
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
    const Outcome objects = taken({"--object", "r1", "--object", "r2", "--check", "11.5-12.0", before});
    EXPECT_EQ(objects.status, 4) << objects.err;
}

// Each kind of refusal as the process ends with it: one of the options
// (getopt's), of the plan with the pointer to --help, of the plan without
// it, of the work on the file.  Status 1, standard error exactly the
// message and (after a usage error) the pointer, nothing on standard
// output, no -o file.
TEST_F(Options, RefusalsEndTheProcessWithTheirLines)
{
    const std::string out = dir + "/out.json", missing = dir + "/missing.so";
    const std::string hint = "Try 'igrp-convert --help' for more information.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-o", out, "--bogus", "11.5-12.0", before}, "igrp-convert: unknown option --bogus\n" + hint},
        {{"-o", out, "-i", "11.5-12.0", before}, "igrp-convert: -o and -i cannot be used together\n" + hint},
        {{"-o", out, "--library", missing, "11.5-12.0", before},
         "igrp-convert: cannot load the conversion library: " + missing},
        {{"-o", out, "--object", "r9", "11.5-12.0", before},
         "igrp-convert: " + before + ": no object named \"r9\" (--object)\n"},
    };
    for (const auto &[args, err] : cases) {
        SCOPED_TRACE(err);
        const Outcome r = convert(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, err.size()), err);
        if (err.back() == '\n') {
            EXPECT_EQ(r.err, err);
        }
        EXPECT_FALSE(fs::exists(out));
    }
}

// The limit is a number of bytes: the suffixes multiply by 1024 once,
// twice, thrice; it is at most 4G - 1; anything but digits and a suffix
// is refused, with status 1.  Read by the plan.
TEST_F(Options, InputLimitIsBytesWithASuffix)
{
    const std::pair<const char *, std::size_t> good[] = {
        {"2048", 2048},
        {"2K", 2048},
        {"1M", 1 << 20},
        {"3G", std::size_t(3) << 30},
        {"4095M", std::size_t(4095) << 20},
        {"4194303K", std::size_t(4194303) << 10},
        {"4294967295", 4294967295u},
    };
    const auto planned = [&](const char *limit, std::size_t &bytes) -> Outcome {
        setenv("IGRP_CONVERT_INPUT_LIMIT", limit, 1);
        Outcome r;
        try {
            bytes = Planned({"--check", "7.0-8.0", "-"}).plan().input_limit;
            r.status = 0;
        } catch (const Failure &f) {
            r = {f.status, "", error_lines(f.message)};
        }
        unsetenv("IGRP_CONVERT_INPUT_LIMIT");
        return r;
    };
    for (const auto &[limit, want] : good) {
        SCOPED_TRACE(limit);
        std::size_t bytes = 0;
        const Outcome r = planned(limit, bytes);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bytes, want);
    }
    for (const char *bad : {"4G", "4096M", "4194304K", "4294967296", "+1K", " 1K", "1k", "1KB", "K"}) {
        SCOPED_TRACE(bad);
        std::size_t bytes = 0;
        const Outcome r = planned(bad, bytes);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "igrp-convert: IGRP_CONVERT_INPUT_LIMIT must be a number of bytes (a suffix K, M or G "
                         "allowed) of at most 4G - 1, not \"" + std::string(bad) + "\"\n");
    }
}

// A pipe of size bytes under a limit: a model that exactly fits is read,
// one byte more is refused, whichever way the limit is written; a limit
// refused ends the process with status 1.
TEST_F(Options, APipeIsReadUpToTheLimit)
{
    struct Case {
        const char *limit;
        std::size_t size;
        int status;
        std::string message;  // the start of standard error
    };
    const Case cases[] = {
        {"2048", 2048, 0, ""},
        {"2K", 2048, 0, ""},
        {"2K", 2049, 2, "igrp-convert: standard input: $: more than 2048 bytes from a pipe or device"},
        {"1M", 1 << 20, 0, ""},
        {"1M", (1 << 20) + 1, 2, "igrp-convert: standard input: $: more than 1048576 bytes from a pipe or device"},
        {"3G", 100, 0, ""},
        {"4G", 100, 1, "igrp-convert: IGRP_CONVERT_INPUT_LIMIT must be a number of bytes"},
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
