// SPDX-License-Identifier: MIT
// The layout of what the tool prints: a batch's blocks, each under its
// heading and parted from the one before by one blank line; each file's
// summary before its warnings, file by file; the colour of each stream
// decided by that stream; the progress line cleared before anything else
// is written to the terminal, and never for a single file; a summary past
// a megabyte printed as it is made, and what a file that fails then
// leaves printed.  What the rooms say of a file's name is taken
// in-process; the rest is the process's streams, and runs the tool.
#include "in_process.hpp"
#include "pty_process.hpp"
#include "tool_fixture.hpp"

#include <regex>

namespace {

using namespace tooltest;

const std::string regroup = examples + "/regroup/before.json";
const std::string route_policy = examples + "/route-policy/before.json";

class Output : public ModelsTest {
protected:
    std::string bad(const std::string &name)
    {
        const std::string p = models + "/" + name;
        spit(p, "{");
        return p;
    }
    // What the single-file form prints for one file: its summary, and its
    // warnings each prefixed with the file's name as a batch names them.
    struct Single {
        std::string summary, warnings;
    };
    Single single(const std::string &path)
    {
        const Outcome r = convert({"--color=never", "7.0-8.0", path});
        EXPECT_EQ(r.status, 0) << r.err;
        Single s{r.out, ""};
        for (const std::string &line : lines(r.err))
            s.warnings += path + ": " + line + "\n";
        return s;
    }
};

// Standard error without its last line, the total (which has the time).
std::string without_total(const std::string &err)
{
    const std::size_t end = err.rfind('\n', err.size() - 2);
    return end == std::string::npos ? "" : err.substr(0, end + 1);
}

// Blocks under "==> FILE <==", one blank line between two, none before the
// first or after the last, whichever files failed among them.
TEST_F(Output, BlocksArePartedByOneBlankLine)
{
    bad("0.json");
    const std::string a = put("a.json", regroup);
    bad("b.json");
    const std::string c = put("c.json", route_policy), d = put("d.json", regroup);
    const Outcome r = convert({"--color=never", "-j", "3", "7.0-8.0", models});
    EXPECT_EQ(r.status, 2) << r.err;
    std::string want;
    for (const std::string &f : {a, c, d})
        want += (want.empty() ? "" : "\n") + ("==> " + f + " <==\n") + single(f).summary;
    EXPECT_EQ(r.out, want);
}

// With both streams on one file, each file's block comes whole and in
// input order: its summary, then its warnings (or its error), then the
// next file's.
TEST_F(Output, EachFilesSummaryComesBeforeItsWarnings)
{
    const std::string a = put("a.json", regroup), b = bad("b.json"), c = put("c.json", regroup);
    const std::string d = put("d.json", route_policy);
    const Outcome r = shell("exec \"$TOOL\" --color=never -j 4 7.0-8.0 " + models + " 2>&1");
    EXPECT_EQ(r.status, 2) << r.out;
    std::string want;
    for (const std::string &f : {a, c, d}) {
        const Single s = single(f);
        if (f == c)
            want += convert({"7.0-8.0", b}).err;
        want += (f == a ? "" : "\n") + ("==> " + f + " <==\n") + s.summary + s.warnings;
    }
    EXPECT_EQ(without_total(r.out), want);
    EXPECT_EQ(lines(r.out).back().rfind("4 files: 3 converted", 0), 0u) << r.out;
}

// What the terminal received when the tool ran on one with the stream
// fd_to_file (1 or 2) sent to file instead.
std::string with_one_stream_on_a_terminal(const std::vector<std::string> &args, int fd_to_file,
                                          const std::string &file)
{
    const auto [status, seen] = on_terminal(tool, args, {{"TERM", "xterm"}, {"NO_COLOR", nullptr}}, fd_to_file, file);
    EXPECT_EQ(status, 0) << seen;
    return seen;
}

// A file's name reads the same in every message, whichever room makes it,
// so that a name with a newline in it and one with a backslash and an n
// in it never read alike: missing inputs (the walk), outputs that cannot
// be written (the writer), files refused (the command) and --check's list.
TEST_F(Output, NamesAreToldApartInEveryMessage)
{
    // Each name, and how messages show it (within the quotes that a path
    // holding it gets).
    const std::pair<std::string, std::string> names[] = {{"n\nl", "n\\nl"}, {"n\\nl", "n\\\\nl"}};
    for (const auto &[name, shown] : names) {
        SCOPED_TRACE(shown);
        const Outcome missing = worked(Planned({"7.0-8.0", dir + "/" + name + ".json", dir + "/other.json"}));
        EXPECT_NE(missing.err.find("igrp-convert: \"" + dir + "/" + shown + ".json\": cannot read: "),
                  std::string::npos)
            << missing.err;

        const Outcome unwritable = taken({"7.0-8.0", regroup, "-o", dir + "/" + name + "/x.json"});
        EXPECT_NE(unwritable.err.find("igrp-convert: \"" + dir + "/" + shown + "/x.json\": cannot write the model: "
                                      "cannot open the folder \"" + dir + "/" + shown + "\": "),
                  std::string::npos)
            << unwritable.err;

        fs::remove_all(models);
        fs::create_directory(models);
        bad(name + ".json");
        put("ok.json", route_policy);
        const Outcome refused = worked(Planned({"11.5-12.0", models}));
        EXPECT_NE(refused.err.find("igrp-convert: \"" + models + "/" + shown + ".json\": "), std::string::npos)
            << refused.err;

        fs::remove_all(models);
        fs::create_directory(models);
        put(name + ".json", route_policy);
        const Outcome check = worked(Planned({"--check", "11.5-12.0", models}));
        EXPECT_EQ(check.out, "\"" + models + "/" + shown + ".json\"\n") << check.err;
    }
}

// --color=auto colours the summary when standard output is a terminal and
// the warnings when standard error is one, each whatever the other is.
TEST_F(Output, EachStreamsColourIsDecidedByThatStream)
{
    const std::string file = dir + "/stream";
    const std::string changed = "\033[33m  changed  IGRP Parameters [0].Redistribution: Disabled -> Enabled\033[0m\n";
    const std::string warning = "\033[1;35mwarning:\033[0m Object (r2, igrp_router)";
    const Outcome plain = convert({"--color=never", "7.0-8.0", regroup});

    const std::string summary_on_terminal = with_one_stream_on_a_terminal({"7.0-8.0", regroup}, 2, file);
    EXPECT_NE(summary_on_terminal.find(changed), std::string::npos) << summary_on_terminal;
    EXPECT_EQ(slurp(file), plain.err);

    const std::string warnings_on_terminal = with_one_stream_on_a_terminal({"7.0-8.0", regroup}, 1, file);
    EXPECT_NE(warnings_on_terminal.find(warning), std::string::npos) << warnings_on_terminal;
    EXPECT_EQ(warnings_on_terminal.find("changed"), std::string::npos) << warnings_on_terminal;
    EXPECT_EQ(slurp(file), plain.out);

    // The warnings printed before a contract violation's ledger entries
    // too: plain when only standard output is a terminal, in colour when
    // standard error is.
    const std::vector<std::string> leaky = {"--library", IGRP_LEAKY_LIBRARY, "11.5-12.0", route_policy};
    const std::string leak = "warning:\033[0m leaking the value of IGRP Parameters";
    for (const int to_file : {2, 1}) {
        const auto [status, seen] = on_terminal(tool, leaky, {{"TERM", "xterm"}, {"NO_COLOR", nullptr}}, to_file, file);
        EXPECT_EQ(status, 3) << seen;
        const std::string err = to_file == 2 ? slurp(file) : seen;
        EXPECT_NE(err.find("contract violation"), std::string::npos) << err;
        EXPECT_EQ(err.find(leak) != std::string::npos, to_file == 1) << err;
        EXPECT_EQ(err.find("warning: leaking the value") != std::string::npos, to_file == 2) << err;
    }
}

std::size_t lines_holding(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (const std::string &line : lines(text))
        n += line.find(part) != std::string::npos;
    return n;
}

// A summary printed as it is made, seen from inside the conversion: the
// probe library (probe_conversion.cpp) makes a block of about 3.5 KB for
// each object and, at the object named "probe", says in a warning how many
// bytes standard output's file held then; at one named "breach" it breaks
// the calling contract.
class Ahead : public Output {
protected:
    // A model of n objects, "o0", "o1", ..., named as named says in their
    // places, at models/NAME.
    std::string ahead_model(const std::string &name, std::size_t n,
                            const std::vector<std::pair<std::size_t, std::string>> &named = {})
    {
        std::string text = "{\"objects\": [";
        for (std::size_t k = 0; k < n; ++k) {
            std::string object = "o" + std::to_string(k);
            for (const auto &[at, other] : named)
                if (at == k)
                    object = other;
            text += (k ? ",\n" : "\n") + std::string(R"({"name": ")") + object +
                    R"(", "model": "m", "attributes": {}})";
        }
        const std::string path = models + "/" + name;
        spit(path, text + "\n]}\n");
        return path;
    }
    Outcome probe(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"--library", IGRP_PROBE_LIBRARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return convert(argv);
    }
    // The bytes standard output held at the probe, as its warning says.
    static long long held_at_probe(const std::string &err)
    {
        const std::string said = "warning: standard output held ";
        const std::size_t at = err.find(said);
        return at == std::string::npos ? -1 : std::stoll(err.substr(at + said.size()));
    }
    static constexpr long long megabyte = 1 << 20;
};

// 600 blocks, about 2 MB: at the last object's conversion, standard
// output holds the first megabyte or more, and less than the whole; the
// output is the same bytes as ever.  So too for the first file of a batch
// (the one printed first), with -j 1 and -j 4.
TEST_F(Ahead, ASummaryPastAMegabyteIsPrintedAsItIsMade)
{
    const std::string model = ahead_model("a.json", 600, {{599, "probe"}});
    const Outcome one = probe({"11.5-12.0", model});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_GE(held_at_probe(one.err), megabyte) << one.err;
    EXPECT_LT(held_at_probe(one.err), static_cast<long long>(one.out.size()));
    EXPECT_TRUE(has(one.out, "\nconverted 600 objects with igrp_parameters_11_5_to_12_0_convert: 600 changed, "
                             "1 warning\n"))
        << one.out.substr(one.out.size() - 200);

    const std::string small = put("b.json", route_policy);
    for (const char *jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Outcome batch = probe({"-j", jobs, "11.5-12.0", models});
        ASSERT_EQ(batch.status, 0) << batch.err;
        EXPECT_GE(held_at_probe(batch.err), megabyte) << batch.err;
        EXPECT_EQ(batch.out.rfind("==> " + model + " <==\n" + one.out + "\n==> " + small + " <==\n", 0), 0u);
    }
}

// Once part of a summary is printed, a file that fails keeps it: a
// breach of the calling contract at an object prints no block from that
// object on, nor the last lines; a failed write of -o FILE prints the
// part printed and not the last lines.  Each part printed is a prefix of
// the summary, whole blocks, and the error follows on standard error.  A
// file refused as bad input prints nothing, however long its summary
// would be.
TEST_F(Ahead, AFileThatFailsAfterItsSummaryBeganKeepsThePartPrinted)
{
    // 1,000 blocks, about 3.5 MB, printed a megabyte at a time: the breach
    // comes between the first megabyte and the second.
    const std::string model = ahead_model("a.json", 1000, {{450, "breach"}});
    const Outcome broken = probe({"11.5-12.0", model});
    EXPECT_EQ(broken.status, 3) << broken.err;
    EXPECT_TRUE(has(broken.err, model + ": breach: contract violation: ")) << broken.err;
    EXPECT_TRUE(has(broken.err, "the library broke the host's calling contract; nothing written\n"));

    const std::string whole_model = ahead_model("whole.json", 1000, {{450, "unbroken"}});
    const Outcome whole = probe({"11.5-12.0", whole_model});
    ASSERT_EQ(whole.status, 0) << whole.err;
    EXPECT_GE(static_cast<long long>(broken.out.size()), megabyte);
    EXPECT_LT(broken.out.size(), whole.out.find("unbroken (m):"));
    EXPECT_EQ(whole.out.rfind(broken.out, 0), 0u);
    EXPECT_EQ(broken.out.back(), '\n');

    // The folder of -o's file is missing: the write fails, the conversion
    // goes on to the end.
    const std::string nowhere = dir + "/no/such/folder/model.json";
    const Outcome unwritten = probe({"11.5-12.0", "-o", nowhere, whole_model});
    EXPECT_EQ(unwritten.status, 1) << unwritten.err;
    EXPECT_EQ(unwritten.err.rfind("igrp-convert: " + nowhere + ": cannot write the model", 0), 0u)
        << unwritten.err;
    EXPECT_GE(static_cast<long long>(unwritten.out.size()), megabyte);
    EXPECT_LT(unwritten.out.size(), whole.out.size());
    EXPECT_EQ(whole.out.rfind(unwritten.out, 0), 0u);
    EXPECT_FALSE(has(unwritten.out, "\nconverted 1000 objects"));
    // Bad input at the end of a file whose summary would pass a megabyte:
    // the file is refused before any object is converted, nothing printed.
    const std::string text = slurp(whole_model);
    const std::string bad = models + "/bad.json";
    spit(bad, text.substr(0, text.size() - 4) + "{\"name\": 1}]}\n");
    const Outcome refused = probe({"11.5-12.0", bad});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_EQ(refused.out, "");
    // A summary under a megabyte is printed only once the file is written.
    const Outcome small = probe({"11.5-12.0", "-o", nowhere, ahead_model("small.json", 10)});
    EXPECT_EQ(small.status, 1) << small.err;
    EXPECT_EQ(small.out, "");
}

class Progress : public Output {
protected:
    // What standard error's terminal (made by script) received, standard
    // output sent to a file.
    std::string on_terminal(const std::string &options)
    {
        const std::string typescript = scratch + "/typescript";
        // TERM set, whatever the environment the tests run in has; the
        // clock shim makes every redraw due (at most ten a second otherwise).
        const Outcome r = run({"/usr/bin/script", "-qefc",
                               "/usr/bin/env TERM=xterm LD_PRELOAD=" IGRP_CLOCK_SHIM
                               " ASAN_OPTIONS=verify_asan_link_order=0 " +
                                   tool + " --color=never " + options + " 7.0-8.0 " + models + " >" + scratch +
                                   "/summary",
                               typescript},
                              scratch);
        EXPECT_EQ(r.status, 0) << r.err;
        return slurp(typescript);
    }
};

// Each progress line drawn is cleared ("\r\033[K") before the next thing
// written to the terminal: a file's warnings, another progress line or
// the total line.  (On a clock that moves a second a reading, every redraw
// is due: one before each file at least.)
TEST_F(Progress, LineIsClearedBeforeEachFilesOutput)
{
    for (int i = 0; i < 6; ++i)
        put(std::to_string(i) + ".json", regroup);
    const std::string shown = on_terminal("-j 1");
    const std::regex progress(R"(\d+/6 files, \d+ objects, \d+ failed, \d+\.\d s)");
    std::size_t drawn = 0;
    for (auto it = std::sregex_iterator(shown.begin(), shown.end(), progress); it != std::sregex_iterator(); ++it) {
        ++drawn;
        const std::size_t end = static_cast<std::size_t>(it->position() + it->length());
        EXPECT_EQ(shown.compare(end, 4, "\r\033[K"), 0) << "not cleared: " << shown.substr(end, 60);
    }
    EXPECT_GE(drawn, 6u) << shown;
    EXPECT_EQ(lines_holding(shown, ": warning: "), 6u * 5u) << shown;
}

// A folder of one file draws no progress line.
TEST_F(Progress, NoneForOneFile)
{
    put("only.json", regroup);
    const std::string shown = on_terminal("-j 1");
    EXPECT_EQ(shown.find("files, "), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\033[K"), std::string::npos) << shown;
    EXPECT_NE(shown.find("1 file: 1 converted"), std::string::npos) << shown;
}

}  // namespace
