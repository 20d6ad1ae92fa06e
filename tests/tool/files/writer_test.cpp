// SPDX-License-Identifier: MIT
// The writer's steps and what it keeps: the temporary file flushed, then
// renamed over the file, then the folder flushed; a failure at any step
// leaves the file as it was and no temporary file (the failures made by a
// preloaded shim); a new file's mode from the umask; the old group kept
// where the owner cannot be, and no group access where neither can; a
// backup with the file's mode, owner and modification time, and no
// replacement without it; which thread writes -o, --json -o and -i.
#include "tool_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace tooltest;

const std::string before = examples + "/route-policy/before.json";
const std::string after = examples + "/route-policy/after.json";

class Writer : public OutputTest {
protected:
    // The tool with the fault shim preloaded and the environment given.
    Outcome shimmed(const std::vector<std::string> &env, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"/usr/bin/env", "LD_PRELOAD=" IGRP_FAULT_SHIM,
                                      "ASAN_OPTIONS=verify_asan_link_order=0"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.push_back(tool);
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    }
    struct stat stat_of(const std::string &path)
    {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
        return st;
    }
};

// The data reaches the disk before the rename, and the rename with the
// folder: fsync of the temporary file, rename over the file, fsync of its
// folder, in that order.
TEST_F(Writer, TemporaryFlushedRenamedThenFolderFlushed)
{
    spit(out, "old\n");
    const std::string log = dir + "/trace";
    const Outcome r = shimmed({"IGRP_TRACE=" + log}, {"-o", out, "11.5-12.0", before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), slurp(after));
    const std::vector<std::string> steps = lines(slurp(log));
    ASSERT_EQ(steps.size(), 3u) << slurp(log);
    ASSERT_EQ(steps[1].rfind("rename " + out_dir + "/.model.json~igrp", 0), 0u) << steps[1];
    const std::string temporary = steps[1].substr(7, steps[1].find(' ', 7) - 7);
    EXPECT_EQ(steps[0], "fsync " + temporary);
    EXPECT_EQ(steps[1], "rename " + temporary + " " + out);
    EXPECT_EQ(steps[2], "fsync " + out_dir);
}

// Which thread writes what: -o FILE on the writing thread while the
// objects are converted, to a regular file as to a stream (a FIFO);
// --json -o FILE and -i after the conversion, on the file's own thread
// (here the main one, since a single file is converted there).
TEST_F(Writer, OutputIsWrittenMeanwhileUnlessTheModelIsInTheReport)
{
    const std::string log = dir + "/trace", fifo = out_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string model = out_dir + "/in.json";
    struct Case {
        std::vector<std::string> args;
        std::string file, thread;  // the file renamed into place, and by whom
    };
    const Case cases[] = {
        {{"-o", out, "11.5-12.0", before}, out, " (thread)"},
        {{"--json", "-o", out, "11.5-12.0", before}, out, " (main)"},
        {{"-i", "11.5-12.0", model}, model, " (main)"},
    };
    for (const Case &c : cases) {
        fs::copy_file(before, model, fs::copy_options::overwrite_existing);
        fs::remove(log);
        const Outcome r = shimmed({"IGRP_TRACE=" + log, "IGRP_TRACE_THREAD=1"}, c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The rename that puts the file in place (the folders are flushed
        // at the end of the run, on the main thread, in every case).
        std::string renamed;
        for (const std::string &step : lines(slurp(log)))
            if (step.rfind("rename ", 0) == 0 && step.find(" " + c.file + " (") != std::string::npos)
                renamed = step;
        EXPECT_EQ(renamed.substr(renamed.rfind(' ')), c.thread) << c.args[0] << "\n" << slurp(log);
    }
    // A stream: the FIFO read by cat while the tool writes it (opened
    // once more afterwards, so that cat ends even when the tool never
    // opened it).
    fs::remove(log);
    const Outcome r = shell("cat '" + fifo + "' > '" + out + "' & env LD_PRELOAD=" IGRP_FAULT_SHIM
                            " ASAN_OPTIONS=verify_asan_link_order=0 IGRP_TRACE='" + log +
                            "' IGRP_TRACE_THREAD=1 \"$TOOL\" -o '" + fifo + "' 11.5-12.0 '" + before +
                            "'; s=$?; : <> '" + fifo + "'; wait; exit $s");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), slurp(after));
    EXPECT_EQ(slurp(log), "write " + fifo + " (thread)\n");
}

// Each step that can fail, failing: the message, status 1, the file (or
// the input, with -i) as it was, and no temporary file left.  With -i
// --backup the backup, the file read under a second name, is made before
// the model's temporary file is renamed (to a name of the kind kept) and
// swapped with the file: when either fails, the file read is still in
// place, and the backup made for it goes again.
TEST_F(Writer, FailingStepLeavesTheFileAndNoTemporary)
{
    struct Case {
        const char *fault;
        int nth;        // the call of that kind on a temporary file that fails
        bool in_place;  // -i --backup, else -o
        std::string message;
    };
    const std::string eio = "Input/output error";
    const std::string model = out + ": cannot write the model: ";
    const Case cases[] = {
        {"fchmod", 1, false, model + eio},
        {"fsync", 1, false, model + eio},
        {"close", 1, false, model + eio},
        {"rename", 1, false, model + "cannot rename the temporary file over it: " + eio},
        {"fchmod", 1, true, model + eio},
        {"fsync", 1, true, model + eio},
        {"rename", 1, true, model + "cannot rename the temporary file: " + eio},
        {"rename", 2, true, model + "cannot swap the temporary file with it: " + eio},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.fault) + " " + std::to_string(c.nth) +
                     (c.in_place ? " with -i --backup" : " with -o"));
        fs::copy_file(before, out, fs::copy_options::overwrite_existing);
        const std::vector<std::string> args = c.in_place
                                                  ? std::vector<std::string>{"-i", "--backup", "11.5-12.0", out}
                                                  : std::vector<std::string>{"-o", out, "11.5-12.0", out};
        const Outcome r =
            shimmed({"IGRP_FAULT=" + std::string(c.fault), "IGRP_FAULT_NTH=" + std::to_string(c.nth)}, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "igrp-convert: " + c.message + "\n");
        EXPECT_EQ(slurp(out), slurp(before));
        EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});
    }
}

// A new file's mode is 0666 less the umask.
TEST_F(Writer, NewFileModeFollowsTheUmask)
{
    for (const auto &[mask, mode] : {std::pair<const char *, mode_t>{"022", 0644}, {"027", 0640},
                                     {"077", 0600}, {"002", 0664}, {"0", 0666}}) {
        SCOPED_TRACE(mask);
        fs::remove(out);
        const Outcome r = shell(std::string("umask ") + mask + "; exec \"$TOOL\" -o " + out + " 11.5-12.0 " + before);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(stat_of(out).st_mode & 07777, mode);
    }
}

// An ordinary user replacing a file of another owner that its group may
// write: the owner cannot be kept, the group can (the user is a member)
// and keeps its access; a group the user is not a member of cannot, and
// the new file gets no group access.  A file of the user's own, in a group
// other than the user's first: the owner needs no change, the group does.
TEST_F(Writer, GroupKeptWhereTheOwnerCannotBe)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to make a file of another owner and to run as another user";
    struct Case {
        const char *what;
        uid_t owner;
        mode_t mode;
        std::vector<std::string> groups;
        gid_t gid;
        mode_t want;
    };
    // The tool, its libraries and the model copied where any user reaches
    // them (the build tree may be in a folder of root's own).
    const std::string copy = dir + "/tool", input = dir + "/before.json";
    fs::copy_file(before, input);
    const fs::path lib_dir = fs::path(tool).parent_path().parent_path() / "lib";
    const std::string library = fs::path(IGRP_LIBRARY_FILE).filename().string();
    fs::create_directories(copy + "/bin");
    fs::copy(lib_dir, copy + "/lib", fs::copy_options::copy_symlinks | fs::copy_options::recursive);
    fs::copy_file(tool, copy + "/bin/igrp-convert");
    for (const std::string &d : {copy, copy + "/bin", copy + "/lib"})
        chmod(d.c_str(), 0755);
    const Case cases[] = {
        {"a member of the file's group", 12345, 0664, {"--groups=4321"}, 4321, 0664},
        {"not a member", 12345, 0666, {"--clear-groups"}, 65534, 0606},
        {"the owner, a member of the file's group", 65534, 0664, {"--groups=4321"}, 4321, 0664},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        spit(out, "old\n");
        ASSERT_EQ(chown(out.c_str(), c.owner, 4321), 0);
        ASSERT_EQ(chmod(out.c_str(), c.mode), 0);
        std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534"};
        argv.insert(argv.end(), c.groups.begin(), c.groups.end());
        argv.insert(argv.end(), {copy + "/bin/igrp-convert", "--library", copy + "/lib/" + library, "-o", out,
                                 "11.5-12.0", input});
        const Outcome r = run(argv, scratch);
        ASSERT_EQ(r.status, 0) << r.err;
        const struct stat st = stat_of(out);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.want);
        EXPECT_EQ(slurp(out), slurp(after));
    }
}

// -i --backup: the backup has the replaced file's content, mode,
// modification time (to the nanosecond) and, as root, owner and group:
// made as a second name of the file read, and, where that cannot be made
// (no /proc), as a copy.
TEST_F(Writer, BackupKeepsTheFilesModeOwnerAndTime)
{
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "a second name" : "a copy");
        fs::remove(out);
        fs::remove(out + ".bak");
        fs::copy_file(before, out);
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        if (is_root()) {
            ASSERT_EQ(chown(out.c_str(), 12345, 23456), 0);
            ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        }
        const struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
        ASSERT_EQ(utimensat(AT_FDCWD, out.c_str(), times, 0), 0);
        const Outcome r = linked ? convert({"-i", "--backup", "11.5-12.0", out})
                                 : shimmed({"IGRP_NO_LINK=1"}, {"-i", "--backup", "11.5-12.0", out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(out), slurp(after));
        const std::string backup = out + ".bak";
        EXPECT_EQ(slurp(backup), slurp(before));
        const struct stat st = stat_of(backup);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1400000000);
        EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
        if (is_root()) {
            EXPECT_EQ(st.st_uid, 12345u);
            EXPECT_EQ(st.st_gid, 23456u);
        }
    }
}

// A copied backup whose times cannot be set: not kept, and the file not
// replaced.
TEST_F(Writer, CopiedBackupWhoseTimesCannotBeSet)
{
    fs::copy_file(before, out);
    const Outcome r = shimmed({"IGRP_NO_LINK=1", "IGRP_FAULT=futimens"}, {"-i", "--backup", "11.5-12.0", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "igrp-convert: " + out + ": not replaced, since its backup cannot be kept: " + out +
                         ".bak: cannot write the backup: Input/output error\n");
    EXPECT_EQ(slurp(out), slurp(before));
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});
}

// A backup that cannot be kept (a folder has its name): the file is not
// replaced.
TEST_F(Writer, NoReplacementWithoutTheBackup)
{
    fs::copy_file(before, out);
    fs::create_directory(out + ".bak");
    spit(out + ".bak/keep", "x");
    const Outcome r = convert({"-i", "--backup=simple", "11.5-12.0", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "igrp-convert: " + out + ": not replaced, since its backup cannot be kept: cannot rename "
                                              "it to model.json.bak: Is a directory\n");
    EXPECT_EQ(slurp(out), slurp(before));
    EXPECT_EQ(names_in(out_dir), (std::vector<std::string>{"model.json", "model.json.bak"}));
}

}  // namespace
