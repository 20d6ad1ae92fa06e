// SPDX-License-Identifier: MIT
// igrp-convert's one writer, as a hostile user would try it: -o onto
// devices, FIFOs, links, hard-linked, set-ID, unwritable and long-named
// files, write errors on standard output, full and read-only file systems,
// and interrupts while a temporary file exists.  Device and file system
// cases run in a private mount namespace on a tmpfs, never on the
// machine's own /dev.
#include "tool_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <thread>

namespace {

using namespace tooltest;

const std::string before = examples + "/route-policy/before.json";
const std::string after = examples + "/route-policy/after.json";

class Write : public OutputTest {};

TEST_F(Write, OptionValueSpellings)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-o" + out}, {"-o", out}, {"--output=" + out}, {"--output", out},
          {"--out=" + out}}) {
        SCOPED_TRACE(args[0]);
        fs::remove(out);
        std::vector<std::string> all = args;
        all.insert(all.end(), {"11.5-12.0", before});
        const Outcome r = convert(all);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(out), slurp(after));
    }
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--library=", "11.5-12.0", before}, {"-o", "", "11.5-12.0", before},
          {"--output=", "11.5-12.0", before}}) {
        SCOPED_TRACE(args[0]);
        const Outcome r = convert(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("needs a value, not an empty one"), std::string::npos) << r.err;
    }
}

// -o - and -o onto a FIFO write the model through; the FIFO stays one.
TEST_F(Write, StandardOutputAndFifoAreWrittenThrough)
{
    const Outcome r = convert({"-o", "-", "11.5-12.0", before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, slurp(after));

    const std::string fifo = out_dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string got;
    std::thread reader([&] { got = slurp(fifo); });
    const Outcome w = convert({"-o", fifo, "11.5-12.0", before});
    reader.join();
    ASSERT_EQ(w.status, 0) << w.err;
    EXPECT_EQ(got, slurp(after));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"fifo"});
}

// A link is kept and the file it points to replaced, in that file's
// folder; a link to nothing is refused.
TEST_F(Write, SymbolicLinksAreFollowedAndKept)
{
    const std::string real_dir = dir + "/real";
    fs::create_directory(real_dir);
    spit(real_dir + "/model.json", "old\n");
    fs::create_symlink("../real/model.json", out);
    const Outcome r = convert({"-o", out, "11.5-12.0", before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(out));
    EXPECT_EQ(fs::read_symlink(out), "../real/model.json");
    EXPECT_EQ(slurp(real_dir + "/model.json"), slurp(after));
    EXPECT_EQ(names_in(real_dir), std::vector<std::string>{"model.json"});
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});

    const std::string dangling = out_dir + "/dangling.json";
    fs::create_symlink("nowhere.json", dangling);
    const Outcome d = convert({"-o", dangling, "11.5-12.0", before});
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "igrp-convert: " + dangling + ": cannot write the model: it is a symbolic link to "
                         "nowhere.json, which does not exist; not creating it\n");
    EXPECT_FALSE(fs::exists(out_dir + "/nowhere.json"));
}

// The new file has the old one's mode without the set-ID bits, and (as
// root) its owner and group.
TEST_F(Write, ExistingFileKeepsModeAndOwnerButNotSetIdBits)
{
    spit(out, "old\n");
    if (is_root()) {
        ASSERT_EQ(chown(out.c_str(), 12345, 23456), 0);
    }
    ASSERT_EQ(chmod(out.c_str(), 06754), 0);  // after chown, which clears set-ID bits
    const Outcome r = convert({"-o", out, "11.5-12.0", before});
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0754u);
    if (is_root()) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 23456u);
    }
    EXPECT_EQ(slurp(out), slurp(after));
}

// Files that are refused: nothing changes, no temporary file is left.
TEST_F(Write, RefusedDestinationsStayAsTheyWere)
{
    spit(out, "old\n");
    const std::string other = dir + "/other-name.json";
    ASSERT_EQ(link(out.c_str(), other.c_str()), 0);
    const Outcome h = convert({"-o", out, "11.5-12.0", before});
    EXPECT_EQ(h.status, 1);
    EXPECT_EQ(h.err, "igrp-convert: " + out + ": cannot write the model: it has 2 hard links; replacing "
                         "it would leave the other names with the old content, so it is not replaced\n");
    EXPECT_EQ(slurp(out), "old\n");
    fs::remove(other);

    const Outcome f = convert({"-o", out_dir, "11.5-12.0", before});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, "igrp-convert: " + out_dir + ": cannot write the model: it is a folder\n");

    // Not writable by the user, though the folder is: refused, as cp does.
    chmod(out.c_str(), 0444);
    const Outcome p = convert_unprivileged({"-o", out, "11.5-12.0", before});
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "igrp-convert: " + out + ": cannot write the model: the file is not writable "
                         "(Permission denied)\n");
    EXPECT_EQ(slurp(out), "old\n");

    // Writable, but in a folder that is not: the message says why the
    // folder matters.
    chmod(out.c_str(), 0666);
    chmod(out_dir.c_str(), 0555);
    const Outcome d = convert_unprivileged({"-o", out, "11.5-12.0", before});
    chmod(out_dir.c_str(), 0777);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.err, "igrp-convert: " + out + ": cannot write the model: the folder " + out_dir +
                         " is not writable (Permission denied); the file is replaced through a temporary "
                         "file written in the same folder, which needs write permission on the folder\n");
    EXPECT_EQ(slurp(out), "old\n");
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});
}

// Output names up to the file system's limit: the temporary file's name
// is shortened to fit.
TEST_F(Write, LongOutputNamesFit)
{
    for (const std::size_t length : {248u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = out_dir + "/" + std::string(length - 5, 'm') + ".json";
        const Outcome r = convert({"-o", name, "11.5-12.0", before});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(name), slurp(after));
        fs::remove(name);
        EXPECT_TRUE(names_in(out_dir).empty());
    }
}

// A file larger than the process may write (ulimit -f) fails cleanly: a
// message, the old content, no temporary file.
TEST_F(Write, FileSizeLimitIsAnErrorNotASignal)
{
    spit(out, "old\n");
    const Outcome r = run({"/usr/bin/prlimit", "--fsize=4096", tool, "-o", out, "11.5-12.0", before}, scratch);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "igrp-convert: " + out + ": cannot write the model: File too large\n");
    EXPECT_EQ(slurp(out), "old\n");
    EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});
}

// SIGTERM or SIGINT while the temporary file is being written (raised
// from inside fsync by a preloaded shim): the temporary file is removed,
// the file keeps its old content, and the process ends by the signal.
TEST_F(Write, InterruptRemovesTheTemporaryFile)
{
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        spit(out, "old\n");
        const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM,
                               "IGRP_SHIM_SIGNAL=" + std::to_string(sig), "IGRP_SHIM_AT=1",
                               "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-o", out, "11.5-12.0", before},
                              scratch);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(slurp(out), "old\n");
        EXPECT_EQ(names_in(out_dir), std::vector<std::string>{"model.json"});
    }
}

// Standard output that cannot be written: reported, exit status 1 (for
// what only prints, see Cli.HelpAndVersion).
TEST_F(Write, StandardOutputErrorsAreReported)
{
    for (const char *option : {"--json", "-o-"}) {
        SCOPED_TRACE(option);
        const Outcome r = shell(std::string("exec \"$TOOL\" ") + option + " 11.5-12.0 " + before + " >&-");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "igrp-convert: standard output: cannot write: Bad file descriptor\n");
    }
}

// Runs script in a private mount namespace with a small tmpfs at $T: as
// root a mount namespace of its own, as another user one inside a user
// namespace of its own (unshare -r), where the kernel allows that.  Device
// files are bound from /dev onto files of $T (mknod is root's alone, and a
// bound device cannot be renamed over); the scripts open them without
// O_CREAT, which a node whose owner the namespace does not map refuses.
// As root (as CI runs) a namespace that cannot be made fails these cases;
// as another user they are skipped with the reason, never passed unseen.
class Namespace : public Write {
protected:
    void SetUp() override
    {
        Write::SetUp();
        const Outcome probe = run(unshare({"/bin/true"}), scratch);
        if (probe.status != 0 && geteuid() != 0)
            GTEST_SKIP() << "no user namespace for a user other than root here (unshare -rm): " << probe.err;
        ASSERT_EQ(probe.status, 0) << "no private mount namespace here (unshare -m): " << probe.err;
    }

    static std::vector<std::string> unshare(std::vector<std::string> then)
    {
        std::vector<std::string> argv{"/usr/bin/unshare", geteuid() == 0 ? "-m" : "-rm", "--propagation",
                                      "private"};
        argv.insert(argv.end(), then.begin(), then.end());
        return argv;
    }

    Outcome in_namespace(const std::string &script)
    {
        fs::create_directory(dir + "/t");
        return shell("T='" + dir + "/t'; mount -t tmpfs -o size=64k tmpfs \"$T\" || exit 99; "
                     "device() { : > \"$T/$2\" && mount --bind \"/dev/$1\" \"$T/$2\"; }; " + script,
                     unshare({}));
    }
};

// Devices and the /dev/stdout link: written through, never replaced.
TEST_F(Namespace, DevicesAreWrittenThroughNotReplaced)
{
    const Outcome r = in_namespace(
        "device null null && ln -s /proc/self/fd/1 \"$T/stdout\" && "
        "\"$TOOL\" -o \"$T/null\" 11.5-12.0 " + before + " > \"$T/summary\" || exit 10; "
        "\"$TOOL\" -o \"$T/stdout\" 11.5-12.0 " + before + " > \"$T/captured\" || exit 11; "
        "[ -c \"$T/null\" ] || exit 12; [ -L \"$T/stdout\" ] || exit 13; "
        "cmp -s \"$T/captured\" " + after + " || exit 14; "
        "\"$TOOL\" -o \"$T/stdout\" 11.5-12.0 " + before + " | cmp -s - " + after + " || exit 15; "
        "[ \"$(ls -A \"$T\")\" = \"$(printf 'captured\\nnull\\nstdout\\nsummary')\" ] || exit 16");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// A full file system, behind -o or behind a redirection of standard
// output, and a read-only one: an error, the old file as it was, no
// temporary file left.
TEST_F(Namespace, FullAndReadOnlyFileSystems)
{
    const Outcome full = in_namespace(
        "device full full; echo old > \"$T/model.json\"; "
        "yes | head -c 60000 > \"$T/filler\"; "
        "\"$TOOL\" -o \"$T/model.json\" 11.5-12.0 " + before + "; echo \"o=$?\"; "
        "perl -MFcntl -e 'sysopen(my $f, shift, O_WRONLY) or die $!; open(STDOUT, \">&\", $f) or die $!; "
        "exec @ARGV' \"$T/full\" \"$TOOL\" --json 11.5-12.0 " + before + "; echo \"device=$?\"; "
        "rm \"$T/model.json\"; \"$TOOL\" --json 11.5-12.0 " + before + " > \"$T/redirected\"; "
        "echo \"redirect=$?\"; rm -f \"$T/redirected\"; echo old > \"$T/model.json\"; "
        "ls -A \"$T\"; mount -o remount,bind,ro \"$T\" && "
        "\"$TOOL\" -o \"$T/model.json\" 11.5-12.0 " + before + "; echo \"ro=$?\"; cat \"$T/model.json\"");
    EXPECT_EQ(full.out, "o=1\ndevice=1\nredirect=1\nfiller\nfull\nmodel.json\nro=1\nold\n") << full.err;
    const std::string t = dir + "/t";
    EXPECT_NE(full.err.find("igrp-convert: " + t + "/model.json: cannot write the model: No space left on device\n"),
              std::string::npos) << full.err;
    EXPECT_NE(full.err.find("igrp-convert: standard output: cannot write: No space left on device\n"),
              std::string::npos) << full.err;
    EXPECT_NE(full.err.find("igrp-convert: " + t + "/model.json: cannot write the model: it is on a read-only "
                            "file system\n"),
              std::string::npos) << full.err;
}

// What only prints, onto a full device: the reason on standard error and
// status 1, never a silent failure.
TEST_F(Namespace, HelpVersionAndListOntoAFullDevice)
{
    const Outcome r = in_namespace(
        "device full full; for o in --help --version --list; do "
        "perl -MFcntl -e 'sysopen(my $f, shift, O_WRONLY) or die $!; open(STDOUT, \">&\", $f) or die $!; "
        "exec @ARGV' \"$T/full\" \"$TOOL\" $o; echo \"$o=$?\"; done");
    EXPECT_EQ(r.out, "--help=1\n--version=1\n--list=1\n") << r.err;
    const std::string full = "igrp-convert: standard output: cannot write: No space left on device\n";
    EXPECT_EQ(r.err, full + full + full);
}

// A model of some megabytes is written a piece at a time: on a file system
// with room for only part of it, the write fails after some pieces went
// out, and the old file stays as it was, with no temporary file left.
TEST_F(Namespace, FullFileSystemPartWayThroughALargeModel)
{
    const Outcome r = in_namespace(
        "D='" + dir + "'; umount \"$T\" && mount -t tmpfs -o size=2m tmpfs \"$T\" || exit 99; "
        "{ printf '{\"objects\": [{\"name\": \"r\", \"model\": \"m\", \"attributes\": {'; "
        "  seq 1 100000 | sed 's/.*/\"a&\": \"a text of some thirty bytes\"/' | paste -sd, -; "
        "  printf '}}]}\\n'; } > \"$D/big.json\"; "
        "echo old > \"$T/model.json\"; "
        "\"$TOOL\" -o \"$T/model.json\" 11.5-12.0 \"$D/big.json\"; echo \"o=$?\"; "
        "ls -A \"$T\"; cat \"$T/model.json\"; "
        "\"$TOOL\" --json 11.5-12.0 \"$D/big.json\" | wc -c");
    // The model is well over the room; the output written whole elsewhere.
    EXPECT_EQ(r.out, "o=1\nmodel.json\nold\n4889018\n") << r.err;  // with "layout": "12.0"
    EXPECT_NE(r.err.find("igrp-convert: " + dir + "/t/model.json: cannot write the model: No space left on "
                         "device\n"),
              std::string::npos) << r.err;
}

// -i over a folder on a full file system (with and without --backup) and
// on a read-only one: each file reported, the originals as they were, no
// temporary file left.
TEST_F(Namespace, InPlaceOnFullAndReadOnlyFileSystems)
{
    const Outcome r = in_namespace(
        "cp " + before + " \"$T/a.json\"; cp " + before + " \"$T/b.json\"; "
        "yes | head -c 45056 > \"$T/filler\"; "
        "\"$TOOL\" -q -i --backup 11.5-12.0 \"$T\"; echo \"backup=$?\"; "
        "\"$TOOL\" -q -i 11.5-12.0 \"$T\"; echo \"in-place=$?\"; "
        "mount -o remount,bind,ro \"$T\" && \"$TOOL\" -q -i 11.5-12.0 \"$T\"; echo \"ro=$?\"; "
        "ls -A \"$T\"; cmp -s \"$T/a.json\" " + before + " && cmp -s \"$T/b.json\" " + before + " && echo same");
    EXPECT_EQ(r.out, "backup=1\nin-place=1\nro=1\na.json\nb.json\nfiller\nsame\n") << r.err;
    const std::string a = dir + "/t/a.json";
    for (const std::string &message :
         {a + ": cannot write the model: No space left on device\n",
          a + ": cannot write the model: it is on a read-only file system\n",
          std::string("2 files: 0 converted (0 changed, 0 unchanged), 2 failed; ")})
        EXPECT_NE(r.err.find(message), std::string::npos) << message << "\n" << r.err;
}

}  // namespace
