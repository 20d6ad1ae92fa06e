// SPDX-License-Identifier: MIT
// Which files a folder stands for, and in what order: the *.json files
// under it, recursively, sorted by name within each folder; hidden files
// and folders skipped; links not followed and anything that is not a
// regular file left out, each reported in its place.  Seen in-process,
// as the inputs that the walk (files::collect_inputs) hands on, in order.
#include "input_walk.hpp"
#include "scratch_test.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using igrp::files::Input;

class Walk : public tooltest::ScratchTest {
protected:
    Walk() : ScratchTest("igrp-walk") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        models = dir + "/models";
        fs::create_directory(models);
    }
    // A file at models/relative, its folders made; the walk does not read
    // it.
    std::string put(const std::string &relative)
    {
        const fs::path p = fs::path(models) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "{}";
        return p.string();
    }
    // The inputs the walk of paths hands on, in order: each one's path,
    // with " [KIND]" for an entry left out and " (ERROR)" for one that
    // gave no model file.
    static std::vector<std::string> walked(const std::vector<std::string> &paths)
    {
        std::vector<std::string> got;
        igrp::files::collect_inputs(paths, [&](Input in) {
            got.push_back(in.path + (in.skipped.empty() ? "" : " [" + in.skipped + "]") +
                          (in.error.empty() ? "" : " (" + in.error + ")"));
        });
        return got;
    }
    std::string models;
};

// Within a folder the names are in byte order, a subfolder's files in its
// place among them, whatever order the folder lists them in.
TEST_F(Walk, FilesOfAFolderComeInSortedOrder)
{
    const std::vector<std::string> in_order = {
        "-dash.json", "0.json", "10.json", "2.json", "A.json", "B/a.json", "B/b/c.json", "B/z.json",
        "Z.json", "_.json", "a/x.json", "a-b.json", "a.b.json", "a.json", "ab.json", "b.json",
        "m0.json", "m1.json", "m10.json", "m2.json", "z.json", "\xc3\xa9.json"};
    // Created in another order than the sorted one.
    for (std::size_t k = 0; k < in_order.size(); ++k)
        put(in_order[(k * 7) % in_order.size()]);
    std::vector<std::string> want;
    for (const std::string &n : in_order)
        want.push_back(models + "/" + n);
    EXPECT_EQ(walked({models}), want);
}

// Hidden files and folders (".name") are skipped; so are files that do not
// end in ".json", backups among them.
TEST_F(Walk, HiddenFilesAndOtherNamesAreSkipped)
{
    const std::string a = put("a.json"), b = put("sub/b.json");
    for (const char *skipped : {".a.json", ".hidden/c.json", "sub/.d.json", "a.json.bak", "b.JSON",
                                "json", "sub/notes.txt", ".json"})
        put(skipped);
    EXPECT_EQ(walked({models}), (std::vector<std::string>{a, b}));
}

// A folder whose model files are all in its subfolders has model files,
// and so has one whose last subfolder, after its files, is empty (or holds
// no model file): the files found before count, and no "no model files"
// error follows them.
TEST_F(Walk, ModelFilesOnlyInSubfoldersCount)
{
    const std::vector<std::vector<std::string>> layouts = {
        {"x/y/z.json"}, {"a.json", "z/"}, {"a/x.json", "b/"}, {"a/x.json", "b/c/", "d/notes.txt"}};
    for (const std::vector<std::string> &layout : layouts) {
        SCOPED_TRACE(layout[0]);
        fs::remove_all(models);
        fs::create_directory(models);
        std::vector<std::string> want;
        for (const std::string &p : layout)
            if (p.back() == '/')
                fs::create_directories(models + "/" + p);
            else if (p.size() > 5 && p.compare(p.size() - 5, 5, ".json") == 0)
                want.push_back(put(p));
            else
                put(p);
        EXPECT_EQ(walked({models}), want);
    }
    // The error it would be, for a folder with none.
    fs::remove_all(models);
    fs::create_directories(models + "/empty");
    EXPECT_EQ(walked({models}),
              (std::vector<std::string>{models + " (" + models + ": no model files (*.json) in this folder)"}));
}

// Links in a folder are not followed, whatever they point to: a file
// elsewhere (which -i would replace there), nothing, a folder, a folder
// named *.json.  Named as a PATH, a link to a file is taken.
TEST_F(Walk, LinksInAFolderAreNotFollowed)
{
    const std::string elsewhere = dir + "/elsewhere";
    fs::create_directories(elsewhere + "/inner");
    std::ofstream(elsewhere + "/outside.json") << "{}";
    std::ofstream(elsewhere + "/inner/deep.json") << "{}";
    fs::create_symlink(elsewhere + "/outside.json", models + "/linked.json");
    fs::create_symlink("nowhere.json", models + "/dangling.json");
    fs::create_directory_symlink(elsewhere, models + "/folder-link");
    fs::create_directory_symlink(elsewhere + "/inner", models + "/folder.json");
    const std::string own = put("own.json");
    // Each link named *.json is an input left out, in its place (--check
    // fails for it: Job.AFoldersEntryLeftOutIsSaidSo); the link to a folder
    // not named so is nothing.
    EXPECT_EQ(walked({models}), (std::vector<std::string>{models + "/dangling.json [link]",
                                                          models + "/folder.json [link]",
                                                          models + "/linked.json [link]", own}));

    // Named as a PATH first, the link's file is taken: its entry in the
    // folder is the same file, and is not an input again.
    EXPECT_EQ(walked({models + "/linked.json", models}),
              (std::vector<std::string>{models + "/linked.json", models + "/dangling.json [link]",
                                        models + "/folder.json [link]", own}));
}

// What is not a regular file is left out, even when named *.json, and
// said so: a socket (which cannot be opened to be read), a link to it.
TEST_F(Walk, OtherKindsOfFilesAreLeftOut)
{
    const std::string a = put("a.json");
    const std::string socket_path = models + "/socket.json";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
    std::copy(socket_path.begin(), socket_path.end(), addr.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
    fs::create_symlink(socket_path, models + "/to-socket.json");
    const std::vector<std::string> got = walked({models});
    close(s);
    EXPECT_EQ(got, (std::vector<std::string>{a, socket_path + " [socket]", models + "/to-socket.json [link]"}));
}

}  // namespace
