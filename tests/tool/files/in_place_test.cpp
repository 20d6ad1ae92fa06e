// SPDX-License-Identifier: MIT
// -i as a hostile user or a busy folder would meet it: a file changed
// between its read and its replacement (a link swapped in, another
// program's save, a write in place), a backup that cannot be put in
// place, ACLs and extended attributes, a tree deeper than PATH_MAX, the
// leftovers of a killed run, the signals a user or a limit sends.  The
// other program's change is made by a preloaded shim at the moment the
// tool flushes its temporary file: between the read and the rename,
// without sleeps.
#include "tool_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>

namespace {

using namespace tooltest;

const std::string before = examples + "/route-policy/before.json";
const std::string after = examples + "/route-policy/after.json";

class InPlace : public ModelsTest {
protected:

    std::string put(const std::string &name, const std::string &from = before)
    {
        const std::string path = models + "/" + name;
        fs::copy_file(from, path, fs::copy_options::overwrite_existing);
        return path;
    }

    // The tool, with command run by the shell (in dir) when it flushes its
    // first temporary file.
    Outcome convert_held(const std::string &command, const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM,
                                      "IGRP_SHIM_RUN=cd '" + dir + "' && " + command, "IGRP_SHIM_AT=1",
                                      "ASAN_OPTIONS=verify_asan_link_order=0", tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    }

};

// A file that changed between its read and its replacement is left as it
// is, with nothing written for it (no backup either), and reported with
// status 5; the other files of the batch are converted.
TEST_F(InPlace, ChangedDuringTheRunIsLeftAlone)
{
    struct Case {
        const char *what;
        const char *command;  // run in dir while a.json is being converted
        const char *reason;
    };
    const Case cases[] = {
        {"a link swapped in", "ln -s ../victim.conf models/new && mv -T models/new models/a.json",
         "a symbolic link was put in its place"},
        {"another program's save", "printf saved > models/.save && mv models/.save models/a.json", "another file was put in its place"},
        {"a write in place", "printf ' ' >> models/a.json", "it was written to meanwhile"},
        {"removed", "rm models/a.json", "it was removed meanwhile"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(models);
        fs::create_directory(models);
        spit(dir + "/victim.conf", "victim\n");
        const std::string a = put("a.json"), b = put("b.json");
        const Outcome r = convert_held(c.command, {"-j1", "-i", "--backup", "11.5-12.0", models});
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find("igrp-convert: " + a + ": changed during the run (" + c.reason + "); left as it is\n"),
                  std::string::npos) << r.err;
        EXPECT_EQ(slurp(dir + "/victim.conf"), "victim\n");
        EXPECT_EQ(slurp(b), slurp(after));
        std::vector<std::string> names = names_in(models);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n[0] == '.'; }), 0)
            << "a temporary file is left";
        EXPECT_FALSE(fs::exists(a + ".bak"));
        EXPECT_TRUE(fs::exists(b + ".bak"));
    }
    // What the save wrote is kept.
    spit(dir + "/victim.conf", "victim\n");
    const std::string a = put("a.json");
    fs::remove(a + ".bak");
    ASSERT_EQ(convert_held("printf saved > models/.save && mv models/.save models/a.json", {"-i", "11.5-12.0", a}).status, 5);
    EXPECT_EQ(slurp(a), "saved");
}

// A link at read time: its target is replaced when link and target are
// unchanged at the write, and left alone when the link was pointed
// elsewhere meanwhile.
TEST_F(InPlace, LinkChangedDuringTheRun)
{
    fs::create_directory(dir + "/t");
    fs::copy_file(before, dir + "/t/target.json");
    spit(dir + "/t/other.json", "other\n");
    const std::string link = models + "/l.json";
    fs::create_symlink("../t/target.json", link);
    const Outcome r = convert_held("ln -sfn ../t/other.json models/l.json", {"-i", "11.5-12.0", link});
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_NE(r.err.find("the symbolic link was changed meanwhile"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir + "/t/target.json"), slurp(before));
    EXPECT_EQ(slurp(dir + "/t/other.json"), "other\n");
    EXPECT_EQ(names_in(dir + "/t"), (std::vector<std::string>{"other.json", "target.json"}));
}

// A file named through a link is backed up beside the file the link points
// to, under that file's name, and the link stays a link, alone in its
// folder.
TEST_F(InPlace, BackupOfAFileNamedThroughALinkGoesBesideTheFile)
{
    fs::create_directory(dir + "/t");
    fs::copy_file(before, dir + "/t/target.json");
    const std::string link = models + "/l.json";
    fs::create_symlink("../t/target.json", link);
    const Outcome r = convert({"-i", "--backup", "11.5-12.0", link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(dir + "/t/target.json"), slurp(after));
    EXPECT_EQ(slurp(dir + "/t/target.json.bak"), slurp(before));
    EXPECT_EQ(names_in(dir + "/t"), (std::vector<std::string>{"target.json", "target.json.bak"}));
    EXPECT_EQ(names_in(models), std::vector<std::string>{"l.json"});
    EXPECT_TRUE(fs::is_symlink(link));
}

// A folder swapped for a link to another folder while the walk runs (just
// before the walk opens it) is not followed: the files it leads to are
// neither read nor replaced.
TEST_F(InPlace, FolderSwappedForALinkDuringTheWalkIsNotFollowed)
{
    fs::create_directory(models + "/b");
    fs::create_directory(dir + "/outside");
    const std::string a = put("a.json");
    fs::copy_file(before, models + "/b/y.json");
    fs::copy_file(before, dir + "/outside/z.json");
    const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM,
                           "IGRP_SHIM_RUN=cd '" + models + "' && mv b b.old && ln -s ../outside b",
                           "IGRP_SHIM_OPENING=b", "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-q", "-i",
                           "11.5-12.0", models},
                          scratch);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(models + "/b"));
    EXPECT_EQ(slurp(a), slurp(after));
    EXPECT_EQ(slurp(dir + "/outside/z.json"), slurp(before));
    EXPECT_EQ(names_in(dir + "/outside"), std::vector<std::string>{"z.json"});
}

// A file that this run replaced, named again through a link that appeared
// after the walk saw it, is not converted a second time.
TEST_F(InPlace, FileReplacedEarlierInTheRunIsNotConvertedAgain)
{
    fs::create_directory(dir + "/d1");
    fs::create_directory(dir + "/d2");
    fs::copy_file(examples + "/regroup/before.json", dir + "/d1/a.json");
    fs::copy_file(examples + "/regroup/before.json", dir + "/d2/z.json");
    const Outcome r = convert_held("ln -sfn ../d1/a.json d2/z.json", {"-j1", "-i", "7.0-8.0", dir + "/d1", dir + "/d2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("==> " + dir + "/d2/z.json <==\nthe file it names was converted earlier in this run; "
                         "left as it is\n"),
              std::string::npos) << r.out;
    EXPECT_EQ(slurp(dir + "/d1/a.json"), slurp(examples + "/regroup/after.json"));
}

// The backup is put in place only after the file is replaced; when that
// fails (its name is a folder here) the file is put back: the old file,
// the old backup, no temporary file.
TEST_F(InPlace, BackupThatCannotBeMadeLeavesEverythingAsItWas)
{
    const std::string a = put("a.json");
    fs::create_directory(a + ".bak");
    spit(a + ".bak/kept", "older\n");
    struct stat st0;
    ASSERT_EQ(stat(a.c_str(), &st0), 0);
    const Outcome r = convert({"-i", "--backup=simple", "11.5-12.0", a});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(a + ": not replaced, since its backup cannot be kept: cannot rename it to a.json.bak: "),
              std::string::npos) << r.err;
    EXPECT_EQ(slurp(a), slurp(before));
    struct stat st1;
    ASSERT_EQ(stat(a.c_str(), &st1), 0);
    EXPECT_EQ(st1.st_ino, st0.st_ino) << "the file read itself is back";
    EXPECT_EQ(st1.st_nlink, 1u);
    EXPECT_EQ(slurp(a + ".bak/kept"), "older\n");
    EXPECT_EQ(names_in(models), (std::vector<std::string>{"a.json", "a.json.bak"}));
}

// --backup's controls, as cp's: numbered adds FILE.~N~ after the highest,
// existing numbers only where numbered backups exist, simple replaces,
// none keeps nothing, and the default never replaces an older backup.
TEST_F(InPlace, BackupControls)
{
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> there;  // backups before the run, each "older"
        std::string made;                // the new backup; "" none
    };
    const Case cases[] = {
        {{"--backup"}, {}, "a.json.bak"},
        {{"--backup"}, {"a.json.bak"}, "a.json.~1~"},
        {{"--backup"}, {"a.json.bak", "a.json.~1~"}, "a.json.~2~"},
        {{"--backup"}, {"a.json.~1~"}, "a.json.~2~"},  // numbered ones only: numbered too
        {{"--suffix=.orig"}, {}, "a.json.orig"},
        {{"--backup=numbered"}, {"a.json.~2~", "a.json.~10~"}, "a.json.~11~"},
        {{"--backup=numbered"}, {"a.json.~9~"}, "a.json.~10~"},
        // Numbers of any length, as cp counts them; a leading zero is no number.
        {{"--backup"}, {"a.json.~1000000000~"}, "a.json.~1000000001~"},
        {{"--backup=t"}, {"a.json.~99999999999999999999~", "a.json.~7~"}, "a.json.~100000000000000000000~"},
        {{"--backup=t"}, {"a.json.~09~"}, "a.json.~1~"},
        {{"--backup=t"}, {"b.json.~5~", "a.json.~x~"}, "a.json.~1~"},
        {{"--backup=t"}, {}, "a.json.~1~"},
        {{"--backup=existing"}, {"a.json.bak"}, "a.json.bak"},
        {{"--backup=nil"}, {"a.json.~3~"}, "a.json.~4~"},
        {{"--backup=simple", "--suffix=.old"}, {"a.json.old"}, "a.json.old"},
        {{"--backup=never"}, {}, "a.json.bak"},
        {{"--backup=none"}, {"a.json.bak"}, ""},
        {{"--backup=off"}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options[0] + " with " + std::to_string(c.there.size()) + " there");
        fs::remove_all(models);
        fs::create_directory(models);
        const std::string a = put("a.json");
        for (const std::string &b : c.there)
            spit(models + "/" + b, "older\n");
        std::vector<std::string> args{"-i"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"11.5-12.0", a});
        const Outcome r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(a), slurp(after));
        std::vector<std::string> expected{"a.json"};
        for (const std::string &b : c.there)
            expected.push_back(b);
        if (!c.made.empty()) {
            expected.push_back(c.made);
            EXPECT_EQ(slurp(models + "/" + c.made), slurp(before));
        }
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        EXPECT_EQ(names_in(models), expected);
        for (const std::string &b : c.there) {
            if (b != c.made) {
                EXPECT_EQ(slurp(models + "/" + b), "older\n") << b;
            }
        }
    }
}

// Another user's world-writable file in a sticky folder: writable, but
// only its owner (or the folder's) may rename it, so it is refused before
// anything is made: no backup link that the user could not remove.
TEST_F(InPlace, AnotherUsersFileInAStickyFolderIsRefused)
{
    if (!is_root())
        GTEST_SKIP() << "needs root to make the other user's file";
    if (convert_unprivileged({"--version"}).status != 0)
        GTEST_SKIP() << "the tool is not reachable by another user here (a private build folder)";
    const std::string sticky = models + "/sticky";
    fs::create_directory(sticky);
    chmod(models.c_str(), 0755);
    chmod(sticky.c_str(), 01777);
    const std::string a = sticky + "/root.json";
    fs::copy_file(before, a);
    chmod(a.c_str(), 0666);
    const Outcome r = convert_unprivileged({"-i", "--backup", "11.5-12.0", a});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "igrp-convert: " + a + ": cannot write the model: its folder is sticky and the file belongs "
                                            "to another user, so only that user (or the folder's owner) may "
                                            "replace it\n");
    EXPECT_EQ(slurp(a), slurp(before));
    EXPECT_EQ(names_in(sticky), std::vector<std::string>{"root.json"});
}

// A suffix that makes the backup's name longer than the folder allows is
// refused, and nothing replaced: never a numbered backup in its place.
TEST_F(InPlace, SuffixTooLongIsRefused)
{
    const std::string a = put("a.json");
    for (const std::string option : {"--backup", "--backup=simple", "--backup=existing"}) {
        SCOPED_TRACE(option);
        const Outcome r = convert({"-i", option, "--suffix=" + std::string(300, 'x'), "11.5-12.0", a});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(a + ": not replaced, since its backup cannot be kept: its name a.json" +
                             std::string(300, 'x') + " would be longer than the folder allows (255 bytes)"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(slurp(a), slurp(before));
        EXPECT_EQ(names_in(models), std::vector<std::string>{"a.json"});
    }
}

// The replacement and the backup keep the file's ACL (its mask included:
// the owning group gains nothing) and its user and trusted attributes.
TEST_F(InPlace, AclAndExtendedAttributesAreKept)
{
    const std::string a = put("a.json");
    chmod(a.c_str(), 0640);
    const Outcome set = shell("setfacl -m u:65534:rw,g::rw,m::r '" + a + "' && setfattr -n user.note -v kept '" + a +
                              "'" + (is_root() ? " && setfattr -n trusted.mark -v 7 '" + a + "'" : std::string()));
    ASSERT_EQ(set.status, 0) << "the scratch file system lacks ACLs or user attributes: " << set.err;
    const std::string acl = shell("getfacl -c '" + a + "'").out;
    const std::string dump = "getfattr -d -m '^(user|trusted)\\.' --absolute-names ";
    const std::string attrs = shell(dump + "'" + a + "' | tail -n +2").out;
    ASSERT_NE(acl.find("mask::r--"), std::string::npos) << acl;

    const Outcome r = convert({"-i", "--backup", "11.5-12.0", a});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(a), slurp(after));
    for (const std::string &f : {a, a + ".bak"}) {
        SCOPED_TRACE(f);
        EXPECT_EQ(shell("getfacl -c '" + f + "'").out, acl);
        EXPECT_EQ(shell(dump + "'" + f + "' | tail -n +2").out, attrs);
    }
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the group bits are the mask's";
}

// A file whose group the user cannot keep, with an ACL that would then
// name another group's access: left as it was, with the reason.
TEST_F(InPlace, AclThatCannotBeKeptLeavesTheFile)
{
    if (!is_root())
        GTEST_SKIP() << "needs a file of another group than the user's";
    if (convert_unprivileged({"--version"}).status != 0)
        GTEST_SKIP() << "the tool is not reachable by another user here (a private build folder)";
    const std::string a = put("a.json");
    chmod(models.c_str(), 0777);
    ASSERT_EQ(chown(a.c_str(), 65534, 0), 0);
    chmod(a.c_str(), 0664);
    ASSERT_EQ(shell("setfacl -m u:1234:rw '" + a + "'").status, 0);
    const std::string acl = shell("getfacl -c '" + a + "'").out;
    const Outcome r = convert_unprivileged({"-i", "11.5-12.0", a});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(a + ": cannot write the model: its group cannot be kept, and its ACL would then apply to "
                         "another group; it is not replaced"),
              std::string::npos) << r.err;
    EXPECT_EQ(slurp(a), slurp(before));
    EXPECT_EQ(shell("getfacl -c '" + a + "'").out, acl);
    EXPECT_EQ(names_in(models), std::vector<std::string>{"a.json"});
}

// The folder at depth levels of name under top, opened through each
// level's handle (made where missing).
int open_deep(const std::string &top, const std::string &name, int levels)
{
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < levels && fd >= 0; ++i) {
        (void)mkdirat(fd, name.c_str(), 0755);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    return fd;
}

std::string read_at(int dir, const char *name)
{
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    std::string text;
    char buf[4096];
    ssize_t n;
    while (fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    if (fd >= 0)
        close(fd);
    return text;
}

// A model 20 folders of 209-byte names deep (past PATH_MAX) is found,
// checked and converted through the folders' handles.
TEST_F(InPlace, TreeDeeperThanPathMax)
{
    const std::string name(209, 'd');
    const int deep_fd = open_deep(models, name, 20);
    ASSERT_GE(deep_fd, 0);
    const std::string text = slurp(before);
    const int out = openat(deep_fd, "m.json", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(out, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(out);
    std::string deep = models;
    for (int i = 0; i < 20; ++i)
        deep += "/" + name;
    ASSERT_GT(deep.size(), static_cast<std::size_t>(PATH_MAX));

    const Outcome check = convert({"--check", "11.5-12.0", models});
    EXPECT_EQ(check.status, 4) << check.err;
    EXPECT_EQ(check.out, deep + "/m.json\n");
    const Outcome r = convert({"-q", "-i", "--backup", "11.5-12.0", models});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_at(deep_fd, "m.json"), slurp(after));
    EXPECT_EQ(read_at(deep_fd, "m.json.bak"), text);
    close(deep_fd);
    // GNU rm walks by handle too; the fixture's removal would not reach it.
    EXPECT_EQ(shell("rm -rf '" + models + "'").status, 0);
}

// A run finds the temporary files that a killed run left in the folders it
// walks.  Of a process that has ended: a new model never put in place is
// removed; a name that may hold what is to be kept (a backup on its way,
// a file swapped out, any name of an earlier version) is removed only
// while another name holds the same file, else brought back under the
// name it was made for (or that name's next numbered backup) and the run
// says so.  A running process's are left alone.
TEST_F(InPlace, LeftoversOfAKilledRun)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    waitpid(child, nullptr, 0);  // a process id that no process has now
    const std::string dead = std::to_string(child);
    const std::string a = put("a.json");
    const std::string original = slurp(a);
    struct Case {
        std::string name;
        std::string content;  // "" a second link to a.json
        std::string becomes;  // its name after the run; "" removed
    };
    const Case cases[] = {
        {".a.json~igrpn" + dead + ".AbC123", "partial", ""},
        {".a.json~igrpk" + dead + ".AbC124", "", ""},
        {".a.json.bak~igrpk" + dead + ".AbC125", "", ""},
        {".a.json.bak~igrp" + dead + ".AbC126", "the original", "a.json.bak"},
        {".a.json~igrp" + dead + ".AbC127", "swapped out", "a.json.~1~"},
        {".b.json.~4~~igrpk" + dead + ".AbC128", "b's original", "b.json.~4~"},
        {".a.json~igrpn" + std::to_string(getpid()) + ".XyZ789", "live", ".a.json~igrpn" + std::to_string(getpid()) + ".XyZ789"},
        {".a.json~igrpk" + std::to_string(getpid()) + ".XyZ788", "live", ".a.json~igrpk" + std::to_string(getpid()) + ".XyZ788"},
        {".a.json.keep", "other", ".a.json.keep"},
    };
    for (const Case &c : cases) {
        if (c.content.empty())
            ASSERT_EQ(link(a.c_str(), (models + "/" + c.name).c_str()), 0);
        else
            spit(models + "/" + c.name, c.content);
    }
    const Outcome r = convert({"-q", "-i", "11.5-12.0", models});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected{"a.json"};
    std::string notices;
    for (const Case &c : cases) {
        if (c.becomes.empty())
            continue;
        expected.push_back(c.becomes);
        EXPECT_EQ(slurp(models + "/" + c.becomes), c.content) << c.name;
        if (c.becomes != c.name) {
            EXPECT_NE(r.err.find("igrp-convert: " + models + "/" + c.name +
                                 ": left by a run that ended, and its content is under no other name; kept as " +
                                 models + "/" + c.becomes + "\n"),
                      std::string::npos)
                << r.err;
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(models), expected);
    struct stat st;
    ASSERT_EQ(stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_NE(slurp(a), original);
}

// Each terminating signal a user or a limit sends, raised while the
// temporary file exists: removed, the file old, the status the signal's.
// (SIGPIPE is ignored: a closed standard output ends the printing, not the
// run.)
TEST_F(InPlace, SignalsRemoveTheTemporaryFile)
{
    for (const int sig : {SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2}) {
        SCOPED_TRACE(sig);
        const std::string a = put("a.json");
        const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM, "IGRP_SHIM_SIGNAL=" + std::to_string(sig),
                               "IGRP_SHIM_AT=1", "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-i", "--backup",
                               "11.5-12.0", a},
                              scratch);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(slurp(a), slurp(before));
        EXPECT_EQ(names_in(models), std::vector<std::string>{"a.json"});
    }
}

// A signal that whoever started the tool ignores (nohup, trap '' HUP)
// stays ignored: raised while the temporary file exists, it ends nothing,
// and the file is converted.
TEST_F(InPlace, SignalsTheCallerIgnoresStayIgnored)
{
    for (const int sig : {SIGHUP, SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        const std::string a = put("a.json");
        const Outcome r = shell("trap '' " + std::to_string(sig) + "; exec /usr/bin/env LD_PRELOAD=" IGRP_SIGNAL_SHIM
                                " IGRP_SHIM_SIGNAL=" + std::to_string(sig) +
                                " IGRP_SHIM_AT=1 ASAN_OPTIONS=verify_asan_link_order=0 \"$TOOL\" -i 11.5-12.0 '" + a + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(a), slurp(after));
        EXPECT_EQ(names_in(models), std::vector<std::string>{"a.json"});
    }
}

}  // namespace
