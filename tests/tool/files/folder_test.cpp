// SPDX-License-Identifier: MIT
// The walk's folders let their handles go and open again: through the
// parent by name, or by ".." from a subfolder, and only while the name is
// still the folder walked; never through a link put in its place.  The
// walk itself, in-process: what a folder stands for and in what order.
#include "input_file.hpp"
#include "input_walk.hpp"
#include "scratch_test.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using igrp::files::Folder;

class Folders : public tooltest::ScratchTest {
protected:
    Folders() : ScratchTest("igrp-folder") {}
    // Whether handle is on the folder at path.
    static bool on(int handle, const std::string &path)
    {
        struct stat a, b;
        return handle >= 0 && fstat(handle, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
               a.st_ino == b.st_ino;
    }
    std::shared_ptr<const Folder> root()
    {
        return std::make_shared<const Folder>(dir, ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    std::shared_ptr<const Folder> sub(const std::shared_ptr<const Folder> &parent, const std::string &name)
    {
        return std::make_shared<const Folder>(parent, name,
                                              openat(parent->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
};

TEST_F(Folders, OpenedAgainOnlyWhileStillTheFolderWalked)
{
    fs::create_directories(dir + "/a/b");
    const auto top = root();
    const auto a = sub(top, "a");
    const auto b = sub(a, "b");
    top->release();
    a->release();
    b->release();
    EXPECT_EQ(a->fd(), -1);
    // Released all the way up: opened again from the path named, then by
    // name, each checked.
    int h = b->open();
    EXPECT_TRUE(on(h, dir + "/a/b"));
    close(h);
    // Back from b: a keeps a handle again, through "..".
    ASSERT_TRUE(b->reopen());
    ASSERT_TRUE(a->reopen(b.get()));
    EXPECT_TRUE(on(a->fd(), dir + "/a"));
    b->release();
    a->release();

    // b moved away and another folder, then a link, put under its name.
    fs::rename(dir + "/a/b", dir + "/moved");
    fs::create_directory(dir + "/a/b");
    errno = 0;
    EXPECT_EQ(b->open(), -1);
    EXPECT_EQ(errno, ESTALE);
    fs::remove(dir + "/a/b");
    fs::create_directory_symlink(dir + "/moved", dir + "/a/b");
    errno = 0;
    EXPECT_EQ(b->open(), -1);
    EXPECT_EQ(errno, ESTALE);
    EXPECT_FALSE(b->reopen());
    // a itself is still a: it opens.
    h = a->open();
    EXPECT_TRUE(on(h, dir + "/a"));
    close(h);
}

// ".." of a subfolder that was moved elsewhere is not its old parent: the
// parent is opened again by its own name instead.
TEST_F(Folders, DotDotOfAMovedSubfolderIsNotTaken)
{
    fs::create_directories(dir + "/a/b");
    fs::create_directories(dir + "/elsewhere");
    const auto top = root();
    const auto a = sub(top, "a");
    const auto b = sub(a, "b");
    a->release();
    fs::rename(dir + "/a/b", dir + "/elsewhere/b");
    ASSERT_TRUE(a->reopen(b.get()));
    EXPECT_TRUE(on(a->fd(), dir + "/a"));
}

// The walk in-process, as the PATHs hand it the inputs: a folder's
// *.json files in byte order, a subfolder's in its place; hidden names and
// other names passed over; a link in it left out in its place, as skipped,
// unless it leads to a file taken already; a file named again (directly,
// or inside a named folder) once; a PATH
// that does not exist and a folder without model files as errors.
TEST_F(Folders, TheWalkHandsOverEachModelFileOnceInSortedOrder)
{
    const auto file = [&](const std::string &relative) { std::ofstream(dir + "/" + relative) << "{}"; };
    fs::create_directories(dir + "/set/b");
    fs::create_directories(dir + "/set/.hidden");
    fs::create_directories(dir + "/empty");
    for (const char *name : {"set/c.json", "set/a.json", "set/B.json", "set/b/x.json", "set/.h.json",
                             "set/.hidden/y.json", "set/notes.txt", "set/a.json~"})
        file(name);
    file("outside.json");
    fs::create_symlink(dir + "/outside.json", dir + "/set/link.json");
    fs::create_symlink(dir + "/set/a.json", dir + "/set/same.json");
    struct Seen {
        std::string path, error, skipped;
        bool operator==(const Seen &o) const
        {
            return path == o.path && error.empty() == o.error.empty() && skipped == o.skipped;
        }
    };
    std::vector<Seen> seen;
    igrp::files::collect_inputs({dir + "/set", dir + "/set/c.json", dir + "/missing.json", dir + "/empty"},
                                [&](igrp::files::Input in) { seen.push_back({in.path, in.error, in.skipped}); });
    const std::vector<Seen> want = {
        {dir + "/set/B.json", "", ""},      {dir + "/set/a.json", "", ""}, {dir + "/set/b/x.json", "", ""},
        {dir + "/set/c.json", "", ""},      {dir + "/set/link.json", "", "link"},
        {dir + "/missing.json", "x", ""},   {dir + "/empty", "x", ""},
    };
    ASSERT_EQ(seen.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(seen[i] == want[i]) << i << ": " << seen[i].path << " [" << seen[i].error << "] ["
                                        << seen[i].skipped << "]";
}

}  // namespace
