// SPDX-License-Identifier: MIT
// What the tool opens and how it says what it does not: FIFOs, sockets
// and links named, listed or found in a folder; a list's "-"; tight
// descriptor limits; the report's paths for any bytes; a refused value
// quoted short; a byte-order mark and UTF-16 text; the names that
// --files-from lists; the files that --shard takes.  Every run is bounded (timeout -s KILL), so that a run
// that blocks on a FIFO fails the test instead of hanging it.
#include "json_lines.hpp"
#include "tool_fixture.hpp"

#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <functional>
#include <set>

namespace {

using namespace tooltest;

const std::string model = examples + "/route-policy/before.json";

class Inputs : public ModelsTest {
public:
    using ModelsTest::scratch;
    // The script run by the shell in the scratch folder, killed after 15 s
    // (it takes well under one).
    Outcome bounded(const std::string &script)
    {
        return shell("cd '" + scratch + "' && " + script, {"/usr/bin/timeout", "-s", "KILL", "15"});
    }
    // A socket bound at path, left in place once closed.
    void socket_at(const std::string &path)
    {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(path.size(), sizeof addr.sun_path);
        std::copy(path.begin(), path.end(), addr.sun_path);
        ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr), 0);
        close(s);
    }
};

// Each case: what is made in models/ (a.json is always there), the
// command ("$M" is models/), its status and what its outputs hold.
struct Case {
    const char *name;
    std::function<void(Inputs &, const std::string &models)> make;
    std::string script;
    int status;
    std::vector<std::string> err, out;
};

void fifo(Inputs &, const std::string &m) { ASSERT_EQ(mkfifo((m + "/f.json").c_str(), 0600), 0); }
void sock(Inputs &t, const std::string &m) { t.socket_at(m + "/s.json"); }
// A link to a model outside the folder (in the scratch folder, never a
// system file: a walk that followed it with -i would replace its target).
void link(Inputs &t, const std::string &m)
{
    fs::copy_file(model, t.scratch + "/outside.json", fs::copy_options::overwrite_existing);
    fs::create_symlink(t.scratch + "/outside.json", m + "/l.json");
}
void dash(Inputs &t, const std::string &) { fs::copy_file(model, t.scratch + "/-"); }
// A character device node (1:3, the null device), made in the models
// folder, never opened by a correct run; false where nodes cannot be made.
bool device(const std::string &m) { return mknod((m + "/c.json").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }
void dev(Inputs &, const std::string &m)
{
    if (!device(m))
        mkfifo((m + "/c.json").c_str(), 0600);  // not root: the same refusal, of a FIFO
}
void deep(Inputs &, const std::string &m)
{
    // 300 folders deep, a model every 50: more folders than descriptors.
    std::string d = m;
    for (int i = 1; i <= 300; ++i) {
        d += "/d";
        fs::create_directory(d);
        if (i % 50 == 0)
            fs::copy_file(model, d + "/m.json");
    }
}
void many(Inputs &, const std::string &m)
{
    for (int i = 0; i < 300; ++i)
        fs::copy_file(model, m + "/many" + std::to_string(i) + ".json");
}

const std::string fifo_refused = "f.json: is a FIFO, not a regular file";

TEST_F(Inputs, WhatIsOpenedAndWhatIsSaidOfTheRest)
{
    const std::vector<Case> cases = {
        // Named or listed, a FIFO is refused at once in a batch, with -i
        // and with --check, and the files after it are converted.
        {"fifo listed", fifo, "printf '%s\\n' \"$M/f.json\" \"$M/a.json\" | \"$TOOL\" --check 11.5-12.0 --files-from -",
         2, {fifo_refused}, {"/a.json"}},
        {"fifo named with -i", fifo, "\"$TOOL\" -i 11.5-12.0 \"$M/f.json\"", 2, {fifo_refused}, {}},
        {"fifo named with --check", fifo, "\"$TOOL\" --check 11.5-12.0 \"$M/f.json\"", 2, {fifo_refused}, {}},
        {"socket named in a batch", sock, "\"$TOOL\" 11.5-12.0 \"$M/s.json\" \"$M/a.json\"", 2,
         {"s.json: is a socket, not a regular file"}, {"==> " }},
        {"device listed", dev, "printf '%s\n' \"$M/c.json\" | \"$TOOL\" -i 11.5-12.0 --files-from -", 2,
         {is_root() ? "c.json: is a character device, not a regular file" : "c.json: is a FIFO, not a regular file"},
         {}},
        // The single-file form still reads a pipe's model.
        {"fifo read alone", fifo, "cat \"$M/a.json\" > \"$M/f.json\" & \"$TOOL\" -q 11.5-12.0 \"$M/f.json\"", 0, {}, {}},
        // A folder's FIFO, socket and link: named in the summary and the
        // total, not read; --check fails for them.
        {"folder's specials in the summary", [](Inputs &t, const std::string &m) { fifo(t, m); sock(t, m); link(t, m); },
         "\"$TOOL\" 11.5-12.0 \"$M\"", 0, {"4 files: 1 converted (1 changed, 0 unchanged), 0 failed, 3 skipped;"},
         {"/f.json <==\nskipped: FIFO (not a regular file)\n", "/l.json <==\nskipped: link (links in a folder are not followed)\n",
          "/s.json <==\nskipped: socket (not a regular file)\n"}},
        {"folder's fifo fails --check", fifo, "\"$TOOL\" --check 11.5-12.0 \"$M\"", 2,
         {"f.json: not checked: a FIFO (not a regular file)"}, {"/a.json\n"}},
        {"folder's link in the report", link, "\"$TOOL\" --report=json 11.5-12.0 \"$M\"", 0, {},
         {"\"status\": \"skipped\", \"skipped\": \"link\", \"exit\": 0", "\"skipped\": 1,"}},
        // Only the command line's "-" is standard input.
        {"list's dash is a file", dash, "printf -- '-\\n' | \"$TOOL\" --check 11.5-12.0 --files-from -", 4, {},
         {"./-\n"}},
        // Descriptors: the soft limit is raised to the hard one; within a
        // hard limit of 48, -j 256 over many files and a deep tree works.
        {"soft limit raised", {}, "ulimit -Sn 5 && \"$TOOL\" --check 11.5-12.0 \"$M\"", 4, {}, {"/a.json\n"}},
        {"many files at -j 256", many, "ulimit -n 48 && \"$TOOL\" -i --backup -j 256 -q 11.5-12.0 \"$M\"", 0,
         {"301 files: 301 converted (301 changed, 0 unchanged), 0 failed;"}, {}},
        {"deep tree at -j 256", deep, "ulimit -n 48 && \"$TOOL\" --check -j 256 11.5-12.0 \"$M\"", 4,
         {"7 files: 7 converted (7 would change, 0 unchanged), 0 failed;"}, {"/d/m.json\n"}},
        // Out of descriptors all the same: the run's failure, not bad input.
        {"no descriptors left", many, "ulimit -n 5 && \"$TOOL\" --check -j 4 11.5-12.0 \"$M\"", 1,
         {"Too many open files"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' own checks need descriptors too: with none left
        // they report the tool's memory as unreadable and end it.
        if (c.status == 1)
            continue;
#endif
        fs::remove_all(models);
        fs::create_directory(models);
        fs::remove(scratch + "/-");
        put("a.json", model);
        if (c.make)
            c.make(*this, models);
        const Outcome r = bounded("M='" + models + "'; " + c.script);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string &e : c.err)
            EXPECT_TRUE(has(r.err, e)) << e << "\nin:\n" << r.err;
        for (const std::string &o : c.out)
            EXPECT_TRUE(has(r.out, o)) << o << "\nin:\n" << r.out;
    }
}

// --report=json gives back every path: as it is when it is UTF-8 (the
// terminal's controls as JSON escapes), else also as its bytes.
TEST_F(Inputs, ReportPathsAreReversible)
{
    const std::vector<std::string> names{"r\xfe.json", "r\xff.json", "r\xef\xbf\xbd.json", "b\xe2\x80\xaex.json"};
    for (const std::string &n : names)
        put(n, model);
    const Outcome r = convert({"--report=json", "--check", "11.5-12.0", models});
    std::vector<std::string> got;
    for (const std::string &line : lines(r.out)) {
        EXPECT_EQ(line.find("\xe2\x80\xae"), std::string::npos) << "a raw bidi control";
        const nlohmann::json j = nlohmann::json::parse(line);
        if (!j.contains("path"))
            continue;
        if (j["path_bytes"].is_null()) {
            got.push_back(j["path"]);
            continue;
        }
        std::string bytes;
        const std::string hex = j["path_bytes"];
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        got.push_back(bytes);
    }
    std::vector<std::string> want;
    for (const std::string &n : names)
        want.push_back(models + "/" + n);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
}

// A refused value is quoted by its first 32 bytes, escaped: an unknown
// "layout" of a megabyte, in the message and the report; an object's name
// given twice; an unknown --to.
TEST_F(Inputs, RefusedValueIsQuotedShort)
{
    const std::string big = models + "/big.json";
    spit(big, "{\"layout\": \"" + std::string(1 << 20, 'x') + "\", \"objects\": []}");
    const Outcome r = convert({"--report=json", "--to", "latest", big});
    EXPECT_EQ(r.status, 2);
    EXPECT_LT(r.out.size() + r.err.size(), 4096u);
    EXPECT_TRUE(has(r.err, "unknown layout \"" + std::string(32, 'x') + "...\"")) << r.err;
    // A name given twice, with an escape sequence in it: escaped, and cut.
    const std::string name = "r\x1b[31m" + std::string(1 << 16, 'n');
    const std::string object = "{\"name\": \"" + std::string("r\\u001b[31m") + std::string(1 << 16, 'n') +
                               "\", \"model\": \"igrp_router\", \"attributes\": {}}";
    spit(big, "{\"objects\": [" + object + ", " + object + "]}");
    const Outcome twice = convert({"11.5-12.0", big});
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(has(twice.err, "another object is named \"r\\x1b[31m" + std::string(26, 'n') + "...\"\n"))
        << twice.err.substr(0, 200);
    EXPECT_EQ(twice.err.find('\x1b'), std::string::npos);

    const Outcome o = convert({"--to", std::string(1 << 16, 'y'), big});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(has(o.err, "unknown layout \"" + std::string(32, 'y') + "...\"")) << o.err.substr(0, 200);
    EXPECT_LT(o.err.size(), 4096u);
}

// A file from an editor that writes a UTF-8 byte-order mark converts and
// is written without it; UTF-16 text is refused by name, not written.
TEST_F(Inputs, ByteOrderMarkAndUtf16)
{
    const std::string path = dir + "/bom.json", wide = dir + "/wide.json";
    spit(path, "\xEF\xBB\xBF" + slurp(examples + "/route-policy/before.json"));
    const Outcome r = convert({"-i", "11.5-12.0", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path), slurp(examples + "/route-policy/after.json"));

    spit(wide, std::string("\xFF\xFE{\0\"\0", 6));
    const Outcome u = convert({"-i", "11.5-12.0", wide});
    EXPECT_EQ(u.status, 2);
    EXPECT_EQ(u.err, "igrp-convert: " + wide + ": $: UTF-16 text; save it as UTF-8\n");
    EXPECT_EQ(slurp(wide), std::string("\xFF\xFE{\0\"\0", 6));
}

// --files-from: one name a line, or NUL-separated with -0, from a file or
// standard input; names with spaces, newlines and backslashes arrive as
// they are.
TEST_F(Inputs, FilesFromListsNamesAsTheyAre)
{
    const std::vector<std::string> names{"plain.json", "with space.json", "new\nline.json", "back\\slash.json"};
    std::string by_line, by_nul;
    for (const std::string &n : names) {
        layout_model("7.0", n);
        if (n.find('\n') == std::string::npos)
            by_line += dir + "/" + n + "\n";
        by_nul += dir + "/" + n + std::string(1, '\0');
    }
    spit(dir + "/list.txt", by_line + "\n");  // an empty line is passed over
    spit(dir + "/list.nul", by_nul);
    const auto paths = [](const std::string &out) {
        std::vector<std::string> v;
        for (const nlohmann::json &j : json_lines(out))
            if (j.contains("path"))
                v.push_back(j["path"]);
        return v;
    };
    std::vector<std::string> want;
    for (const std::string &n : names)
        want.push_back(dir + "/" + n);
    const Outcome nul = convert({"--report=json", "--check", "--to", "latest", "-0", "--files-from", dir + "/list.nul"});
    EXPECT_EQ(nul.status, 4) << nul.err;
    EXPECT_EQ(paths(nul.out), want);
    std::vector<std::string> no_newline = want;
    no_newline.erase(no_newline.begin() + 2);
    const Outcome line = convert({"--report=json", "--check", "--to", "latest", "--files-from", dir + "/list.txt"});
    EXPECT_EQ(paths(line.out), no_newline);
    const Outcome piped = shell("printf '%s\\0' '" + want[0] + "' '" + want[1] +
                                "' | \"$TOOL\" --report=json --check --to latest --null --files-from -");
    EXPECT_EQ(paths(piped.out), (std::vector<std::string>{want[0], want[1]}));

    // The last name needs no separator after it.
    spit(dir + "/last.txt", want[0] + "\n" + want[1]);
    spit(dir + "/last.nul", want[0] + std::string(1, '\0') + want[1]);
    for (const char *list : {"last.txt", "last.nul"}) {
        std::vector<std::string> args{"--report=json", "--check", "--to", "latest", "--files-from", dir + "/" + list};
        if (std::string(list) == "last.nul")
            args.push_back("-0");
        EXPECT_EQ(paths(convert(args).out), (std::vector<std::string>{want[0], want[1]})) << list;
    }

    // Only the command line's "-" is standard input, which a list read
    // from it cannot also be; a list's "-" is the file of that name.
    const Outcome dash = shell("printf -- 'x\\n' | \"$TOOL\" --check --to latest --files-from - -");
    EXPECT_EQ(dash.status, 1);
    EXPECT_TRUE(has(dash.err, "'-' cannot also be an input")) << dash.err;
    const Outcome file = shell("cd '" + scratch + "' && cp '" + want[0] + "' ./- && printf -- '-\\n' | \"$TOOL\" --report=json --check --to "
                               "latest --files-from -");
    EXPECT_EQ(file.status, 4) << file.err;
    EXPECT_EQ(paths(file.out), std::vector<std::string>{"./-"});
    EXPECT_EQ(convert({"--check", "--to", "latest", "-0", want[0]}).status, 1);
}

// The shard of a path is the documented hash exactly, 64-bit FNV-1a of its
// bytes modulo N, plus 1 ("a" and "foobar" are the hash's published test
// vectors, 0xaf63dc4c8601ec8c and 0x85944171f73967e8).
TEST_F(Inputs, ShardIsTheDocumentedHash)
{
    fs::create_directory(dir + "/set");
    struct Case {
        const char *path;
        int shard_of_3, shard_of_5, shard_of_7;
    };
    const Case cases[] = {
        {"a", 2, 2, 6}, {"foobar", 1, 4, 7}, {"set/m0.json", 3, 3, 3}, {"set/m1.json", 2, 3, 6},
        {"set/m3.json", 1, 1, 7},
    };
    for (const Case &c : cases)
        layout_model("7.0", c.path);
    for (const Case &c : cases)
        for (const auto &[n, k] : {std::pair{3, c.shard_of_3}, {5, c.shard_of_5}, {7, c.shard_of_7}}) {
            const std::string which = std::to_string(k) + "/" + std::to_string(n);
            const Outcome r =
                shell(std::string("cd '") + dir + "' && \"$TOOL\" --check --to latest --shard=" + which + " " + c.path);
            EXPECT_EQ(r.out, std::string(c.path) + "\n") << c.path << " in " << which << "\n" << r.err;
        }
}

// --shard=K/N: the shards of a set are disjoint and cover it, the same
// set on every run; files in a named folder are sharded one by one.  The
// folder is named relative to the test's folder, so that the paths, and
// so the shards, are the same in every run of the test.
TEST_F(Inputs, ShardsCoverTheSetExactlyOnce)
{
    fs::create_directory(dir + "/set");
    std::multiset<std::string> all;
    for (int i = 0; i < 40; ++i) {
        layout_model("7.0", "set/m" + std::to_string(i) + ".json");
        all.insert("set/m" + std::to_string(i) + ".json");
    }
    const auto shard = [&](const std::string &which) {
        return shell("cd '" + dir + "' && \"$TOOL\" --report=json --check --to latest --shard=" + which + " set");
    };
    for (const int n : {1, 3, 7}) {
        std::multiset<std::string> seen;
        for (int k = 1; k <= n; ++k) {
            const std::string which = std::to_string(k) + "/" + std::to_string(n);
            SCOPED_TRACE(which);
            const Outcome r = shard(which);
            EXPECT_EQ(shard(which).out, r.out);
            std::size_t here = 0;
            for (const nlohmann::json &j : json_lines(r.out))
                if (j.contains("path")) {
                    seen.insert(j["path"].get<std::string>());
                    ++here;
                }
            // A split, not everything in one shard.
            EXPECT_GT(here, 0u);
            if (n > 1) {
                EXPECT_LT(here, all.size());
            }
        }
        EXPECT_EQ(seen, all) << n;
    }
    for (const char *bad : {"0/3", "4/3", "1/0", "1", "a/b", "1/3x", "/3"})
        EXPECT_EQ(shard(bad).status, 1) << bad;
}

}  // namespace
