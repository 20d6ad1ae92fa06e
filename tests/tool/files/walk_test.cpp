// SPDX-License-Identifier: MIT
// Which files a folder stands for, and in what order: the *.json files
// under it, recursively, sorted by name within each folder; hidden files
// and folders skipped; links not followed and anything that is not a
// regular file left out, each reported in its place.  Seen through --check, which names each file that would
// change, in input order (every model here would).
#include "tool_fixture.hpp"

#include <sys/socket.h>
#include <sys/un.h>

namespace {

using namespace tooltest;

const std::string model = examples + "/route-policy/before.json";

class Walk : public ModelsTest {
protected:
    // A model file at models/relative.
    std::string put(const std::string &relative) { return ModelsTest::put(relative, model); }
    // The files a --check run over the paths names, one per line.
    Outcome check(const std::vector<std::string> &paths)
    {
        std::vector<std::string> args{"--check", "-j", "3", "11.5-12.0"};
        args.insert(args.end(), paths.begin(), paths.end());
        return convert(args);
    }
};

// "N files" of the total line that ends standard error.
std::string total_line_files(const std::string &err)
{
    const std::vector<std::string> l = lines(err);
    return l.empty() ? "" : l.back().substr(0, l.back().find(':'));
}

std::string joined(const std::vector<std::string> &names)
{
    std::string s;
    for (const std::string &n : names)
        s += n + "\n";
    return s;
}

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
    const Outcome r = check({models});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, joined(want));
}

// Hidden files and folders (".name") are skipped; so are files that do not
// end in ".json", backups among them.
TEST_F(Walk, HiddenFilesAndOtherNamesAreSkipped)
{
    const std::string a = put("a.json"), b = put("sub/b.json");
    for (const char *skipped : {".a.json", ".hidden/c.json", "sub/.d.json", "a.json.bak", "b.JSON",
                                "json", "sub/notes.txt", ".json"})
        put(skipped);
    const Outcome r = check({models});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.out, joined({a, b}));
}

// A folder whose model files are all in its subfolders has model files,
// and so has one whose last subfolder, after its files, is empty (or holds
// no model file): the files found before count.
TEST_F(Walk, ModelFilesOnlyInSubfoldersCount)
{
    const std::vector<std::vector<std::string>> layouts = {
        {"x/y/z.json"}, {"a.json", "z/"}, {"a/x.json", "b/"}, {"a/x.json", "b/c/", "d/notes.txt"}};
    for (const std::vector<std::string> &layout : layouts) {
        fs::remove_all(models);
        fs::create_directory(models);
        std::string want;
        for (const std::string &p : layout)
            if (p.back() == '/')
                fs::create_directories(models + "/" + p);
            else if (p.size() > 5 && p.compare(p.size() - 5, 5, ".json") == 0)
                want += put(p) + "\n";
            else
                ModelsTest::put(p, model);
        const Outcome r = check({models});
        EXPECT_EQ(r.status, 4) << layout[0] << "\n" << r.err;
        EXPECT_EQ(r.out, want);
        EXPECT_EQ(r.err.find("no model files"), std::string::npos) << r.err;
    }
}

// Links in a folder are not followed, whatever they point to: a file
// elsewhere (which -i would replace there), nothing, a folder, a folder
// named *.json.  Named as a PATH, a link to a file is taken.
TEST_F(Walk, LinksInAFolderAreNotFollowed)
{
    const std::string elsewhere = dir + "/elsewhere";
    fs::create_directories(elsewhere + "/inner");
    fs::copy_file(model, elsewhere + "/outside.json");
    fs::copy_file(model, elsewhere + "/inner/deep.json");
    fs::create_symlink(elsewhere + "/outside.json", models + "/linked.json");
    fs::create_symlink("nowhere.json", models + "/dangling.json");
    fs::create_directory_symlink(elsewhere, models + "/folder-link");
    fs::create_directory_symlink(elsewhere + "/inner", models + "/folder.json");
    const std::string own = put("own.json");
    // Each link named *.json is said to be left out, in its place; --check
    // fails for it, since what it points to was not checked.
    const Outcome r = check({models});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, joined({own}));
    const std::string not_checked = ": not checked: a link (links in a folder are not followed)";
    std::vector<std::string> err = lines(r.err);
    ASSERT_FALSE(err.empty());
    err.pop_back();  // the total line
    EXPECT_EQ(err, (std::vector<std::string>{"igrp-convert: " + models + "/dangling.json" + not_checked,
                                             "igrp-convert: " + models + "/folder.json" + not_checked,
                                             "igrp-convert: " + models + "/linked.json" + not_checked}));
    EXPECT_EQ(total_line_files(r.err), "4 files");

    // Named as a PATH first, the link's file is checked: its entry in the
    // folder leaves nothing out.
    const Outcome named = check({models + "/linked.json", models});
    EXPECT_EQ(named.status, 2) << named.err;
    EXPECT_EQ(named.out, joined({models + "/linked.json", own}));
    EXPECT_EQ(named.err.find("linked.json"), std::string::npos) << named.err;
    EXPECT_EQ(total_line_files(named.err), "4 files");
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
    const Outcome r = check({models});
    close(s);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, joined({a}));
    EXPECT_EQ(lines(r.err).at(0), "igrp-convert: " + socket_path + ": not checked: a socket (not a regular file)");
    EXPECT_EQ(total_line_files(r.err), "3 files");
}

}  // namespace
