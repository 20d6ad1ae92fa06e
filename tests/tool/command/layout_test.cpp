// SPDX-License-Identifier: MIT
// igrp-convert and the layout a model file records: --to and --from, the
// named steps on files that record a layout, second runs, and the
// collection workflow of the README (upgrade, edit, run again, check).
#include "tool_fixture.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <set>

#include <string>
#include <vector>

namespace {

using namespace tooltest;

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// text with "layout": layout recorded first (none when layout is empty).
std::string recording(const std::string &text, const std::string &layout)
{
    if (layout.empty())
        return text;
    return "{\n  \"layout\": \"" + layout + "\"," + text.substr(1);
}

// The layout a model file records, "" when none.
std::string recorded(const std::string &path)
{
    const std::string text = slurp(path);
    const std::string key = "\"layout\": \"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos || at > 8)
        return "";
    return text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size());
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

const std::string steps_70 = "with igrp_params_convert_70_to_80:";
const std::string steps_115 = "with igrp_parameters_11_5_to_12_0_convert:";
const std::string steps_both = "with igrp_params_convert_70_to_80 then igrp_parameters_11_5_to_12_0_convert:";

class Layouts : public ToolTest {
protected:
    // The regroup example as the file m.json, recording layout.
    std::string model(const std::string &layout, const std::string &name = "m.json")
    {
        const std::string path = dir + "/" + name;
        spit(path, recording(slurp(examples + "/regroup/before.json"), layout));
        return path;
    }
};

// --to from each layout a file can record, and from --from: the steps that
// run, in order, and the layout recorded after.
TEST_F(Layouts, ToRunsEveryStepBetweenTheFilesLayoutAndTheTarget)
{
    struct Case {
        std::string recorded, from, to;
        std::string ran;  // the summary's "with ..." part, or "nothing to do"
        std::string after;
    } cases[] = {
        {"7.0", "", "latest", steps_both, "12.0"},
        {"7.0", "", "12.0", steps_both, "12.0"},
        {"7.0", "", "8.0", steps_70, "8.0"},
        {"7.0", "", "11.5", steps_70, "11.5"},
        {"8.0", "", "12.0", steps_115, "12.0"},
        {"8.0", "", "11.5", "nothing to convert; the file now records layout 11.5", "11.5"},
        {"11.5", "", "12.0", steps_115, "12.0"},
        {"12.0", "", "12.0", "nothing to do", "12.0"},
        {"12.0", "", "8.0", "nothing to do", "12.0"},
        // --from stands only for files that record no layout.
        {"", "7.0", "12.0", steps_both, "12.0"},
        {"", "11.5", "12.0", steps_115, "12.0"},
        {"8.0", "7.0", "12.0", steps_115, "12.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recorded + " --from " + c.from + " --to " + c.to);
        const std::string path = model(c.recorded);
        std::vector<std::string> args{"-o", dir + "/out.json", "--to", c.to, path};
        if (!c.from.empty())
            args.insert(args.begin(), {"--from", c.from});
        const Outcome r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, c.ran)) << r.out;
        EXPECT_EQ(recorded(dir + "/out.json"), c.after);
    }
}

// A file whose layout is known neither way fails on its own, naming
// --from, and is not written; the other files of the batch are converted.
TEST_F(Layouts, FileWithoutALayoutFailsAloneWithoutFrom)
{
    fs::create_directory(dir + "/c");
    const std::string bare = model("", "c/a.json"), known = model("7.0", "c/b.json");
    const std::string before = slurp(bare);
    const Outcome r = convert({"-i", "--to", "latest", dir + "/c"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, bare + ": the file records no layout; say which it is in with --from LAYOUT")) << r.err;
    EXPECT_EQ(slurp(bare), before);
    EXPECT_EQ(recorded(known), "12.0");
    EXPECT_EQ(names_in(dir + "/c"), (std::vector<std::string>{"a.json", "b.json"}));
}

// A named step by what the file records: none (the step says where it
// is), before the step (it runs), at or past its target (skipped), or so
// far before that a step would be left out (refused, pointing to --to).
TEST_F(Layouts, NamedStepsKnowWhereEachFileStands)
{
    struct Case {
        std::string recorded, chain;
        int status;
        std::string said;   // in the summary, or the error
        std::string after;  // recorded by -o
    } cases[] = {
        {"", "7.0-8.0", 0, steps_70, "8.0"},
        {"", "11.5-12.0", 0, steps_115, "12.0"},
        {"", "7.0-8.0,11.5-12.0", 0, steps_both, "12.0"},
        {"", "ospf-tags", 0, "with igrp_redist_ospf_process_tag_convert:", ""},
        {"7.0", "7.0-8.0", 0, steps_70, "8.0"},
        {"8.0", "7.0-8.0", 0, "skipped 7.0-8.0: already at 8.0\nnothing to do: already at layout 8.0", "8.0"},
        {"12.0", "7.0-8.0,11.5-12.0", 0,
         "skipped 7.0-8.0: already at 12.0\nskipped 11.5-12.0: already at 12.0\nnothing to do", "12.0"},
        {"8.0", "7.0-8.0,11.5-12.0", 0, "skipped 7.0-8.0: already at 8.0\nconverted 4 objects " + steps_115, "12.0"},
        // 8.0 to 11.5 changes nothing of IGRP: a file at 8.0 is where
        // 11.5-12.0 starts.
        {"8.0", "11.5-12.0", 0, steps_115, "12.0"},
        {"12.0", "ospf-tags", 0, "with igrp_redist_ospf_process_tag_convert:", "12.0"},
        {"7.0", "11.5-12.0", 2,
         "the file is at layout 7.0 and 11.5-12.0 converts from 11.5; --to 12.0 runs every step between", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recorded + " " + c.chain);
        const std::string path = model(c.recorded);
        fs::remove(dir + "/out.json");
        const Outcome r = convert({"-o", dir + "/out.json", c.chain, path});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(c.status ? r.err : r.out, c.said)) << r.out << r.err;
        if (c.status)
            EXPECT_FALSE(fs::exists(dir + "/out.json"));
        else
            EXPECT_EQ(recorded(dir + "/out.json"), c.after);
    }
}

// The README's collection workflow: upgrade a folder with backups, edit
// an upgraded value, run the same command again (it changes nothing, the
// edit and the original in the backup stay), and check it as CI would.
TEST_F(Layouts, CollectionWorkflowKeepsEditsAndOriginals)
{
    const std::string models = dir + "/models";
    fs::create_directories(models + "/site");
    const std::string a = models + "/regroup.json", b = models + "/site/route-policy.json";
    spit(a, slurp(examples + "/regroup/before.json"));
    spit(b, slurp(examples + "/route-policy/before.json"));
    const std::string original_a = slurp(a), original_b = slurp(b);

    const std::vector<std::string> upgrade{"-i", "--backup", "--from", "7.0", "--to", "latest", models};
    const Outcome first = convert(upgrade);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(recorded(a), "12.0");
    EXPECT_EQ(recorded(b), "12.0");
    EXPECT_EQ(slurp(a + ".bak"), original_a);
    EXPECT_EQ(slurp(b + ".bak"), original_b);
    EXPECT_EQ(convert({"--check", "--to", "latest", models}).status, 0);

    // An edit to a value that 7.0-8.0 wrote.
    std::string text = slurp(a);
    const std::string variance = "\"Variance\": 2";
    ASSERT_TRUE(has(text, variance));
    text.replace(text.find(variance), variance.size(), "\"Variance\": 9");
    spit(a, text);
    const struct timespec edited = mtime(a), other = mtime(b);

    const Outcome again = convert(upgrade);
    EXPECT_EQ(again.status, 0) << again.err;
    // Each file's block is its heading and "nothing to do" alone, and no
    // object is counted as converted.
    EXPECT_EQ(again.out, "==> " + a + " <==\nnothing to do: already at layout 12.0\n\n==> " + b +
                             " <==\nnothing to do: already at layout 12.0\n");
    EXPECT_EQ(lines(again.err).back(), "2 files: 2 converted (0 changed, 2 unchanged), 0 failed; 0 objects, 0 warnings")
        << again.err;
    EXPECT_EQ(slurp(a), text);
    EXPECT_TRUE(same_time(mtime(a), edited));
    EXPECT_TRUE(same_time(mtime(b), other));
    EXPECT_EQ(slurp(a + ".bak"), original_a);
    EXPECT_EQ(slurp(b + ".bak"), original_b);
    EXPECT_EQ(convert({"--check", "--to", "latest", models}).status, 0);

    // A file that is not at the target yet: --check names it, status 4.
    spit(models + "/old.json", recording(original_a, "8.0"));
    const Outcome check = convert({"--check", "--to", "12.0", models});
    EXPECT_EQ(check.status, 4);
    EXPECT_EQ(check.out, models + "/old.json\n");
}

// A file from an editor that writes a UTF-8 byte-order mark converts and
// is written without it; UTF-16 text is refused by name, not written.
TEST_F(Layouts, ByteOrderMarkAndUtf16)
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

std::vector<nlohmann::json> json_lines(const std::string &text)
{
    std::vector<nlohmann::json> v;
    for (const std::string &line : lines(text))
        v.push_back(nlohmann::json::parse(line));
    return v;
}

// --report=json: one object per input, every member in every object, the
// totals last; nothing else on standard output, no warnings on standard
// error.
TEST_F(Layouts, JsonReportHasOneObjectPerInputAndTheTotals)
{
    fs::create_directory(dir + "/c");
    const std::string a = model("", "c/a.json"), b = model("12.0", "c/b.json"), bad = dir + "/c/c.json";
    spit(bad, "{");
    const Outcome r = convert({"--report=json", "--from", "7.0", "--to", "latest", "-o", dir + "/out.json", a});
    ASSERT_EQ(r.status, 0) << r.err;
    const Outcome all = convert({"--report=json", "--from", "7.0", "--to", "latest", dir + "/c"});
    EXPECT_EQ(all.status, 2);
    EXPECT_EQ(all.err, "igrp-convert: " + bad + ": $: malformed JSON at line 1, column 2 (byte 1): the text "
                       "ends inside an object\n");
    const std::vector<nlohmann::json> v = json_lines(all.out);
    ASSERT_EQ(v.size(), 4u) << all.out;
    const std::vector<std::string> keys{"path",          "path_bytes", "status",   "skipped", "exit",
                                        "layout_before", "layout_after", "objects", "warnings", "changes",
                                        "error"};
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::string> got;
        for (auto it = v[i].begin(); it != v[i].end(); ++it)
            got.push_back(it.key());
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = keys;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << v[i];
    }
    EXPECT_EQ(v[0]["path"], a);
    EXPECT_EQ(v[0]["status"], "changed");
    EXPECT_EQ(v[0]["layout_before"], nullptr);
    EXPECT_EQ(v[0]["layout_after"], "12.0");
    EXPECT_EQ(v[0]["objects"], 4);
    EXPECT_EQ(v[0]["warnings"].size(), 5u);
    EXPECT_EQ(v[0]["warnings"][0], "Object (r2, igrp_router) no longer has 'IGRP Start Time' attributes.");
    EXPECT_EQ(v[0]["changes"][0]["object"], "r1");
    EXPECT_EQ(v[0]["changes"][0]["paths"][0], "IGRP Parameters [0].Redistribution");
    EXPECT_EQ(v[0]["error"], nullptr);
    EXPECT_EQ(v[1]["status"], "unchanged");
    EXPECT_EQ(v[1]["layout_before"], "12.0");
    EXPECT_EQ(v[1]["changes"].size(), 0u);
    EXPECT_EQ(v[1]["objects"], 0);  // at 12.0 already: nothing converted
    EXPECT_EQ(v[2]["status"], "failed");
    EXPECT_EQ(v[2]["exit"], 2);
    EXPECT_EQ(v[2]["error"], bad + ": $: malformed JSON at line 1, column 2 (byte 1): the text ends inside an object");
    EXPECT_EQ(v[3], nlohmann::json::parse(R"({"totals": {"files": 3, "converted": 2, "changed": 1, "unchanged": 1,
        "failed": 1, "skipped": 0, "objects": 4, "warnings": 5, "exit": 2}})"));

    // --check: "would change", and the totals say so.
    const std::vector<nlohmann::json> c = json_lines(convert({"--report=json", "--check", "--to", "12.0", b, a}).out);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]["status"], "unchanged");
    EXPECT_EQ(c[1]["status"], "failed");  // a records no layout and no --from is given
    EXPECT_EQ(c[2]["totals"]["would_change"], 0);
    const std::vector<nlohmann::json> w = json_lines(convert({"--report=json", "--check", "7.0-8.0", a}).out);
    EXPECT_EQ(w[0]["status"], "would change");
    EXPECT_EQ(w[1]["totals"]["would_change"], 1);
}

// --check stops at the first object that changed: its report says so
// ("partial"), since its warnings and changes are then those of the
// objects up to it; the last target changing, or none, leaves nothing out.
TEST_F(Layouts, CheckReportSaysWhenItStoppedEarly)
{
    const std::string a = model("");
    struct Case {
        std::vector<std::string> objects;
        const char *status;
        bool partial;
        std::size_t warnings, changes;
    };
    const Case cases[] = {
        {{}, "would change", true, 0, 1},                  // r1 changed; r2 to r4 left
        {{"r1", "r2"}, "would change", true, 0, 1},        // r2 left
        {{"r3", "r4"}, "would change", false, 1, 1},       // r4, the last, changed
        {{"r3"}, "would change", false, 1, 0},             // only the layout it records
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"--report=json", "--check", "7.0-8.0", a};
        for (const std::string &o : c.objects)
            args.insert(args.begin(), {"--object", o});
        const std::vector<nlohmann::json> v = json_lines(convert(args).out);
        ASSERT_EQ(v.size(), 2u) << c.objects.size();
        EXPECT_EQ(v[0]["status"], c.status) << v[0];
        EXPECT_EQ(v[0]["partial"], c.partial) << v[0];
        EXPECT_EQ(v[0]["objects"], c.objects.empty() ? 4u : c.objects.size()) << v[0];
        EXPECT_EQ(v[0]["warnings"].size(), c.warnings) << v[0];
        EXPECT_EQ(v[0]["changes"].size(), c.changes) << v[0];
        EXPECT_EQ(v[1]["totals"]["partial"], c.partial ? 1 : 0) << v[1];
    }
}

// --files-from: one name a line, or NUL-separated with -0, from a file or
// standard input; names with spaces, newlines and backslashes arrive as
// they are.
TEST_F(Layouts, FilesFromListsNamesAsTheyAre)
{
    const std::vector<std::string> names{"plain.json", "with space.json", "new\nline.json", "back\\slash.json"};
    std::string by_line, by_nul;
    for (const std::string &n : names) {
        model("7.0", n);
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
    const Outcome file = shell("cp '" + want[0] + "' ./- && printf -- '-\\n' | \"$TOOL\" --report=json --check --to "
                               "latest --files-from -");
    EXPECT_EQ(file.status, 4) << file.err;
    EXPECT_EQ(paths(file.out), std::vector<std::string>{"./-"});
    EXPECT_EQ(convert({"--check", "--to", "latest", "-0", want[0]}).status, 1);
}

// The shard of a path is the documented hash exactly, 64-bit FNV-1a of its
// bytes modulo N, plus 1 ("a" and "foobar" are the hash's published test
// vectors, 0xaf63dc4c8601ec8c and 0x85944171f73967e8).
TEST_F(Layouts, ShardIsTheDocumentedHash)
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
        model("7.0", c.path);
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
TEST_F(Layouts, ShardsCoverTheSetExactlyOnce)
{
    fs::create_directory(dir + "/set");
    std::multiset<std::string> all;
    for (int i = 0; i < 40; ++i) {
        model("7.0", "set/m" + std::to_string(i) + ".json");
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

// Memory that runs out and a thread that cannot start are reported as
// such, with the file, status 1; not as bad input.
TEST_F(Layouts, ResourcesThatRunOutAreSaidSo)
{
    const std::string path = model("");
    const auto with = [&](const std::string &setting, const std::vector<std::string> &args) {
        std::vector<std::string> argv{"/usr/bin/env", "LD_PRELOAD=" IGRP_RESOURCE_SHIM, setting,
                                      "ASAN_OPTIONS=verify_asan_link_order=0", tool};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, scratch);
    };
    const Outcome memory = with("IGRP_SHIM_REALLOC_ABOVE=1000", {"7.0-8.0", path});
    EXPECT_EQ(memory.status, 1);
    EXPECT_EQ(memory.err, "igrp-convert: " + path + ": out of memory\n");
    // -o FILE is written by a thread of its own.
    const Outcome thread = with("IGRP_SHIM_NO_THREADS=1", {"-o", dir + "/out.json", "7.0-8.0", path});
    EXPECT_EQ(thread.status, 1);
    EXPECT_EQ(thread.err, "igrp-convert: " + path + ": cannot start a thread: Resource temporarily unavailable\n");
    EXPECT_FALSE(fs::exists(dir + "/out.json"));
    // A batch's workers.
    const Outcome batch = with("IGRP_SHIM_NO_THREADS=1", {"-j", "2", "7.0-8.0", path, path + "x"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(batch.err, "igrp-convert: cannot start a thread: Resource temporarily unavailable\n");
}

// A reader of the summary that goes away (| head -3) ends the printing,
// not the conversions: every file is converted, and the status and a
// message on standard error say that the summary was cut.
TEST_F(Layouts, ClosedOutputEndsThePrintingNotTheConversions)
{
    fs::create_directory(dir + "/many");
    for (int i = 0; i < 200; ++i)
        spit(dir + "/many/m" + std::to_string(i) + ".json", slurp(examples + "/route-policy/before.json"));
    const Outcome r = shell("( \"$TOOL\" -i -j 2 11.5-12.0 '" + dir + "/many' 2>'" + dir +
                            "/err'; echo $? >'" + dir + "/status' ) | head -3 >/dev/null");
    EXPECT_EQ(slurp(dir + "/status"), "1\n");
    const std::string err = slurp(dir + "/err");
    EXPECT_TRUE(has(err, "igrp-convert: standard output: cannot write: Broken pipe; the conversions go on, "
                         "their summaries are not printed\n")) << err;
    EXPECT_TRUE(has(err, "200 files: 200 converted (200 changed, 0 unchanged), 0 failed")) << err;
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(recorded(dir + "/many/m" + std::to_string(i) + ".json"), "12.0") << i;
}

// A model with one router whose static route's "Route Map" is the JSON
// text route_map: 11.5-12.0 copies it, and the summary shows it.
std::string route_map_model(const std::string &route_map, const std::string &name = "r1")
{
    return R"({"objects": [{"name": ")" + name + R"(", "model": "igrp_router", "attributes": {
        "IP Routing Parameters": [{"Router ID": "10.0.0.1"}],
        "IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": [{"Routing Protocols":
        [{"Static": [{"Route Map": )" + route_map + "}]}]}]}]}]}]}}]}";
}

// Values are shown escaped as names are: nothing in a value can move the
// cursor, reorder the line or start a new one.
TEST_F(Layouts, ValuesInTheSummaryAreEscaped)
{
    struct Case {
        const char *what;
        std::string json;   // the value in the file, a JSON text
        std::string shown;  // as the summary shows it
    } cases[] = {
        {"plain", R"("RM-1")", R"("RM-1")"},
        {"C0 controls", R"("a\u001b[31mb\nc")", R"("a\e[31mb\nc")"},
        {"a C1 control (8-bit CSI)", R"("a\u009b31mb")", R"("a\u009b31mb")"},
        {"a bidi override", R"("abc\u202edef")", R"("abc\u202edef")"},
        {"bidi isolates", R"("\u2066x\u2069")", R"("\u2066x\u2069")"},
        {"line and paragraph separators", R"("a\u2028b\u2029c")", R"("a\u2028b\u2029c")"},
        {"quote and backslash", R"("a\"b\\c")", R"("a\"b\\c")"},
        {"printable UTF-8", R"("caf\u00e9 \u65e5")", "\"caf\xc3\xa9 \xe6\x97\xa5\""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/v.json";
        spit(path, route_map_model(c.json));
        const Outcome r = convert({"11.5-12.0", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, ".Route Map / Route Policy: " + c.shown + "\n")) << r.out;
    }
}

// A symbol longer than the host's 1,023 bytes is cut on a character
// boundary: 600 two-byte characters become 511 of them, in the summary
// and in the file alike (not 511 and half a character, shown as \xc3 and
// written as U+FFFD).
TEST_F(Layouts, LongValuesAreCutOnACharacterBoundary)
{
    std::string tag;
    for (int i = 0; i < 600; ++i)
        tag += "\xc3\xa9";
    const auto rows = [](const std::string &value) {
        return R"({"IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": [{"Routing Protocols":
            [{"OSPF": {"kind": 0, "rows": [{"Process Tag": )" + value + "}]}}]}]}]}]}]}";
    };
    const std::string path = dir + "/tags.json";
    spit(path, R"({"objects": [{"name": "src", "model": "igrp_router", "attributes": )" + rows("{\"symbol\": \"" + tag + "\"}") +
                   R"(}, {"name": "dst", "model": "igrp_router", "attributes": )" + rows("1") + "}]}");
    const Outcome r = convert({"--source", "src", "-o", dir + "/out.json", "ospf-tags", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cut = tag.substr(0, 1022);
    EXPECT_TRUE(has(r.out, ".Process Tag: 1 -> {\"symbol\": \"" + cut + "\"}\n") ||
                has(r.out, ".Process Tag: 1 -> " + cut + "\n")) << r.out.substr(r.out.size() - 80);
    EXPECT_TRUE(has(slurp(dir + "/out.json"), "\"Process Tag\": {\"symbol\": \"" + cut + "\"}"));
}

// A file name with a backslash is quoted, so that it cannot read as an
// escape: "new\nline.json" and a name with a newline show differently.
TEST_F(Layouts, FileNamesAreShownUnambiguously)
{
    fs::create_directory(dir + "/names");
    spit(dir + "/names/new\nline.json", route_map_model(R"("RM")"));
    spit(dir + "/names/new\\nline.json", route_map_model(R"("RM")"));
    const Outcome r = convert({"--check", "11.5-12.0", dir + "/names"});
    EXPECT_EQ(r.status, 4);
    // In sorted order: the newline (0x0a) before the backslash (0x5c).
    EXPECT_EQ(r.out, "\"" + dir + "/names/new\\nline.json\"\n\"" + dir + "/names/new\\\\nline.json\"\n");
}

// --list: the conversions and every layout of the table, with its step.
TEST_F(Layouts, ListShowsTheConversionsAndTheLayouts)
{
    const Outcome r = convert({"--list"});
    EXPECT_EQ(r.status, 0);
    for (const char *line : {"  ospf-tags  igrp_redist_ospf_process_tag_convert\n", "  7.0        (the oldest)\n",
                             "  8.0        7.0-8.0\n", "  11.5       (nothing of IGRP changes)\n",
                             "  12.0       11.5-12.0\n"})
        EXPECT_TRUE(has(r.out, line)) << r.out;
}

// --to and --from take a layout only; --to names no conversion.
TEST_F(Layouts, UsageErrors)
{
    const std::string path = model("7.0");
    struct Case {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--to", "13.0", path}, "--to: unknown layout \"13.0\"; the layouts are 7.0, 8.0, 11.5, 12.0 (or latest)"},
        {{"--to", "12.0", "--from", "latest", path}, "--from: unknown layout \"latest\""},
        {{"--to", "12.0"}, "--to needs a MODEL.json"},
    };
    for (const Case &c : cases) {
        const Outcome r = convert(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, c.said)) << r.err;
    }
}

}  // namespace
