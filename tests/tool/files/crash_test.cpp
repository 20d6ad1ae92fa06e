// SPDX-License-Identifier: MIT
// -i against the faults that backups exist for, checked at every instant:
// the tool killed (SIGKILL, no handler runs) before each call that
// changes a file or a folder, then the same command run again; two runs at
// once over one folder; SIGTERM into a batch of several workers.  After
// each kill and after each second run: every model file holds its old text
// or its new text, never anything else; where a backup was asked for, a
// file with its new text has its original under a visible name beside it;
// and once the second run is done, every file is new, no temporary file is
// left, and nothing of the original text has gone missing.
#include "tool_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>

namespace {

using namespace tooltest;

const std::string before = examples + "/regroup/before.json";
const std::string bound = "/usr/bin/timeout";

// The model files of a case, by their path under models.
const char *const model_names[] = {"a.json", "b.json", "sub/c.json"};

class Crash : public ModelsTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ModelsTest::SetUp());
        original = slurp(before);
        // The new text of each file: the command run once, undisturbed.
        fresh({});
        const Outcome r = convert({"-q", "-i", "--from", "7.0", "--to", "latest", models});
        ASSERT_EQ(r.status, 0) << r.err;
        converted = slurp(models + "/a.json");
        ASSERT_NE(converted, original);
    }

    // models anew: the three files at their old layout, and the files
    // there names.
    void fresh(const std::map<std::string, std::string> &there)
    {
        fs::remove_all(models);
        fs::create_directories(models + "/sub");
        for (const char *name : model_names)
            spit(models + "/" + name, original);
        for (const auto &[name, text] : there)
            spit(models + "/" + name, text);
    }

    Outcome convert_shimmed(const std::vector<std::string> &env, const std::vector<std::string> &args)
    {
        // A run that hangs ends (124) instead of holding the test up.
        std::vector<std::string> argv{bound, "-k", "10", "120", "/usr/bin/env", "LD_PRELOAD=" IGRP_KILL_SHIM,
                                      "ASAN_OPTIONS=verify_asan_link_order=0"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(tool);
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    }

    // The invariant, at any instant: each model file old or new; with
    // backup, a new one has a visible file beside it holding the original.
    // With done (after a run that ended well): every file new and no
    // temporary file left.
    void check(bool backup, bool done, const std::string &when)
    {
        SCOPED_TRACE(when);
        for (const char *name : model_names) {
            const fs::path path = fs::path(models) / name;
            const std::string text = slurp(path.string());
            EXPECT_TRUE(text == original || text == converted) << name << " holds neither text";
            if (done) {
                EXPECT_EQ(text, converted) << name;
            }
            if (backup && text == converted) {
                bool kept = false;
                for (const auto &e : fs::directory_iterator(path.parent_path())) {
                    const std::string n = e.path().filename().string();
                    if (e.is_regular_file() && n != path.filename().string() && n[0] != '.' &&
                        n.rfind(path.filename().string(), 0) == 0 && slurp(e.path().string()) == original)
                        kept = true;
                }
                EXPECT_TRUE(kept) << name << " is new and its original is under no visible name";
            }
        }
        if (!done)
            return;
        for (const auto &e : fs::recursive_directory_iterator(models)) {
            const std::string n = e.path().filename().string();
            EXPECT_EQ(n.find("~igrp"), std::string::npos) << "left: " << e.path();
        }
    }

    std::string original, converted;
};

// The tool killed before each of its calls that change a file or a
// folder, in turn, with each kind of backup and with one worker and two;
// then the same command again, as a person (or a job that restarts) runs
// it after a crash.
TEST_F(Crash, KilledAtEveryPointThenRunAgain)
{
    struct Case {
        std::vector<std::string> options;
        bool backup;
        std::map<std::string, std::string> there;  // files before the run
    };
    const Case cases[] = {
        {{}, false, {}},
        {{"--backup"}, true, {}},
        {{"--backup=numbered"}, true, {{"a.json.~9~", "older"}}},
        {{"--backup=simple"}, true, {{"a.json.bak", "older"}}},
    };
    std::size_t points = 0;
    for (const Case &c : cases)
        for (const char *jobs : {"1", "2"}) {
            std::vector<std::string> args{"-q", "-i", "-j", jobs};
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.insert(args.end(), {"--from", "7.0", "--to", "latest", models});
            std::string shown;
            for (const std::string &a : c.options)
                shown += a + " ";
            shown += "-j " + std::string(jobs);
            SCOPED_TRACE(shown);
            fresh(c.there);
            const std::string count = dir + "/count";
            Outcome r = convert_shimmed({"IGRP_KILL_COUNT=" + count}, args);
            ASSERT_EQ(r.status, 0) << r.err;
            const long n = std::stol(slurp(count));
            ASSERT_GT(n, 10);
            for (long at = 1; at <= n; ++at) {
                const std::string when = "killed at call " + std::to_string(at) + " of " + std::to_string(n);
                fresh(c.there);
                r = convert_shimmed({"IGRP_KILL_AT=" + std::to_string(at)}, args);
                // With two workers the calls come in another order each run,
                // and a run may make fewer of them: the kill may not come.
                if (r.status != 128 + SIGKILL) {
                    EXPECT_EQ(r.status, 0) << when << ": " << r.err;
                }
                check(c.backup, false, when);
                r = convert(args);
                EXPECT_EQ(r.status, 0) << when << ", then run again: " << r.err;
                check(c.backup, true, when + ", then run again");
                if (c.there.count("a.json.~9~")) {
                    EXPECT_EQ(slurp(models + "/a.json.~9~"), "older") << when;
                }
                if (HasFailure())
                    return;
                ++points;
            }
        }
    RecordProperty("kill_points", static_cast<int>(points));
}

// Two runs at once over the same folder, with backups, both started
// before either replaces a file (the shim holds each at its first lock
// until both are there): every file converted once, its original kept
// once, and each run reports as changed only what it replaced.
TEST_F(Crash, TwoRunsAtOnce)
{
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("m" + std::to_string(100 + i) + ".json");
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(models);
        fs::create_directories(models);
        for (const std::string &n : names)
            spit(models + "/" + n, original);
        const std::string barrier = dir + "/barrier" + std::to_string(round);
        std::string script;
        for (const char *run : {"1", "2"})
            script += "timeout -k 10 120 env LD_PRELOAD='" IGRP_KILL_SHIM "' ASAN_OPTIONS=verify_asan_link_order=0 "
                      "IGRP_KILL_BARRIER='" + barrier + "' \"$TOOL\" -i --backup -j 3 --from 7.0 --to latest "
                      "--report=json '" + models + "' >'" + dir + "/report." + run + "' 2>'" + dir + "/err." +
                      run + "' & p" + run + "=$!; ";
        script += "s=0; wait $p1 || s=$((s | $?)); wait $p2 || s=$((s | $?)); exit $s";
        const Outcome r = shell(script);
        // 5: a file that the other run replaced first is "changed during the run".
        ASSERT_TRUE(r.status == 0 || r.status == 5) << r.status << r.err << slurp(dir + "/err.1") << slurp(dir + "/err.2");
        std::map<std::string, int> changed;
        for (const char *run : {"1", "2"})
            for (const std::string &line : lines(slurp(dir + "/report." + run))) {
                if (line.find("\"status\": \"changed\"") == std::string::npos)
                    continue;
                const std::size_t at = line.find(models + "/");
                ASSERT_NE(at, std::string::npos) << line;
                const std::size_t from = at + models.size() + 1;
                ++changed[line.substr(from, line.find('"', from) - from)];
            }
        for (const std::string &n : names) {
            EXPECT_EQ(slurp(models + "/" + n), converted) << n;
            EXPECT_EQ(changed[n], 1) << n << " reported changed by " << changed[n] << " runs";
            std::size_t backups = 0;
            for (const auto &e : fs::directory_iterator(models)) {
                const std::string b = e.path().filename().string();
                if (b != n && b.rfind(n, 0) == 0) {
                    ++backups;
                    EXPECT_EQ(slurp(e.path().string()), original) << b;
                }
            }
            EXPECT_EQ(backups, 1u) << n;
        }
        if (HasFailure())
            return;
    }
}

// Another program's save in the last instant, after the check that the
// file is the one read and just before the tool swaps its new file in: the
// swap brings that save out, the tool sees it is not the file it read and
// swaps it back.  The save stays, nothing else of the run is left, and the
// file is reported as changed during the run.
TEST_F(Crash, SaveInTheLastInstantIsKept)
{
    struct Case {
        const char *how;
        const char *command;  // run in models just before the swap
        bool in_place;        // the save writes into the file read, and so into its backup, a second link
    };
    const Case cases[] = {
        {"an editor's save: a new file renamed over it", "printf saved > .edit && mv .edit a.json", false},
        {"a write into the file itself", "printf saved > a.json", true},
        {"the file removed", "rm a.json && printf saved > a.json", false},
    };
    for (const Case &c : cases)
        for (const std::string backup : {"--backup=none", "--backup"}) {
            SCOPED_TRACE(std::string(c.how) + " " + backup);
            fs::remove_all(models);
            fs::create_directories(models);
            spit(models + "/a.json", original);
            const Outcome r = convert_shimmed({"IGRP_KILL_RUN=cd '" + models + "' && " + c.command},
                                              {"-i", backup, "11.5-12.0", models + "/a.json"});
            EXPECT_EQ(r.status, 5) << r.err;
            EXPECT_EQ(r.err, "igrp-convert: " + models + "/a.json: changed during the run (another file was put "
                                                         "in its place as it was being replaced); left as it is\n");
            EXPECT_EQ(slurp(models + "/a.json"), "saved");
            for (const auto &e : fs::directory_iterator(models)) {
                const std::string n = e.path().filename().string();
                EXPECT_EQ(n.find("~igrp"), std::string::npos) << "left: " << n;
                if (n != "a.json") {
                    // A backup made before the swap: the file as it was read.
                    EXPECT_EQ(n, "a.json.bak");
                    EXPECT_EQ(slurp(e.path().string()), c.in_place ? "saved" : original);
                }
            }
        }
}

// A file system that cannot swap two names (renameat2's RENAME_EXCHANGE
// refused with EINVAL, as some network and FUSE file systems do): the new
// file is renamed over the old one after the check instead, with each
// kind of backup; every file new, its original kept, nothing left.
TEST_F(Crash, WithoutSwapsTheFileIsRenamedOver)
{
    for (const std::string backup : {"--backup=none", "--backup", "--backup=simple"}) {
        SCOPED_TRACE(backup);
        fresh({});
        const Outcome r = convert_shimmed({"IGRP_NO_EXCHANGE=1"},
                                          {"-q", "-i", backup, "--from", "7.0", "--to", "latest", models});
        EXPECT_EQ(r.status, 0) << r.err;
        check(backup != "--backup=none", true, "without swaps");
    }
}

// SIGTERM into a batch of four workers at each of its first calls that
// change a file, in turn: the run ends by the signal, and no temporary
// file is left; every file old or new, a new one with its backup.
TEST_F(Crash, TerminatedBatchLeavesNothing)
{
    for (int at = 1; at <= 40; ++at) {
        const std::string when = "SIGTERM at call " + std::to_string(at);
        fs::remove_all(models);
        fs::create_directories(models + "/sub");
        for (int i = 0; i < 12; ++i)
            spit(models + "/m" + std::to_string(i) + ".json", original);
        for (const char *name : model_names)
            spit(models + "/" + name, original);
        const std::string script =
            "timeout -k 10 120 env LD_PRELOAD='" IGRP_KILL_SHIM "' ASAN_OPTIONS=verify_asan_link_order=0 IGRP_KILL_AT=" +
            std::to_string(at) + " IGRP_KILL_SIGNAL=15 \"$TOOL\" -q -i --backup -j 4 --from 7.0 --to latest '" +
            models + "'";
        const Outcome r = shell(script);
        EXPECT_TRUE(r.status == 128 + SIGTERM || r.status == 0) << when << ": " << r.status << r.err;
        for (const auto &e : fs::recursive_directory_iterator(models))
            EXPECT_EQ(e.path().filename().string().find("~igrp"), std::string::npos) << when << ": left " << e.path();
        check(true, false, when);
        if (HasFailure())
            return;
    }
}

}  // namespace
