// SPDX-License-Identifier: MIT
// What a run reports of each file, as igrp-convert prints it: the
// --report=json lines and --check's partial reports, resources that run
// out, a reader of the summary that goes away, and values and file names
// shown so that nothing in them can pass for something else.  What one
// file's work and the printer's text decide is taken in-process (a
// file's report and its JSON line); the process for a batch's lines,
// resources that run out and a closed output.
#include "in_process.hpp"
#include "json_lines.hpp"
#include "printer.hpp"
#include "tool_fixture.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using namespace tooltest;
using igrp::command::Report;

class Reports : public ToolTest {};

// --report=json: one object per input, every member in every object, the
// totals last; nothing else on standard output, no warnings on standard
// error.
TEST_F(Reports, JsonReportHasOneObjectPerInputAndTheTotals)
{
    fs::create_directory(dir + "/c");
    const std::string a = layout_model("", "c/a.json"), b = layout_model("12.0", "c/b.json"), bad = dir + "/c/c.json";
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
    // r1 changed, r2 to r4 left (CheckReportSaysWhenItStoppedEarly).
    EXPECT_EQ(w[0]["partial"], true);
    EXPECT_EQ(w[1]["totals"]["partial"], 1);
}

// --check stops at the first object that changed: its report says so
// ("partial"), since its warnings and changes are then those of the
// objects up to it; the last target changing, or none, leaves nothing out.
TEST_F(Reports, CheckReportSaysWhenItStoppedEarly)
{
    const std::string a = layout_model("");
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
        SCOPED_TRACE(c.objects.size());
        const Report r = Planned(args).report(a);
        const nlohmann::json v = nlohmann::json::parse(igrp::command::report_json(r, true));
        EXPECT_EQ(v["status"], c.status) << v;
        EXPECT_EQ(v["partial"], c.partial) << v;
        EXPECT_EQ(v["objects"], c.objects.empty() ? 4u : c.objects.size()) << v;
        EXPECT_EQ(v["warnings"].size(), c.warnings) << v;
        EXPECT_EQ(v["changes"].size(), c.changes) << v;
        igrp::command::Totals t;
        t.add(r);
        EXPECT_EQ(t.partial, c.partial ? 1u : 0u);
    }
}

// Memory that runs out and a thread that cannot start are reported as
// such, with the file, status 1; not as bad input.
TEST_F(Reports, ResourcesThatRunOutAreSaidSo)
{
    const std::string path = layout_model("");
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
TEST_F(Reports, ClosedOutputEndsThePrintingNotTheConversions)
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
TEST_F(Reports, ValuesInTheSummaryAreEscaped)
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
        const Outcome r = taken({"11.5-12.0", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, ".Route Map / Route Policy: " + c.shown + "\n")) << r.out;
    }
}

// The report's changed objects and paths are escaped as its other texts
// are: a bidirectional control in a name reaches no terminal raw, and a
// quote, a backslash and DEL amid plain bytes are escaped too.
TEST_F(Reports, ChangesAreEscapedAsTheOtherTexts)
{
    struct Case {
        const char *name;   // in the file, JSON-escaped
        const char *shown;  // in the report
        const char *read;   // as a JSON reader gives it back
    } cases[] = {
        {"r\\u202e1", R"(r\u202e1)", "r\xe2\x80\xae" "1"},
        {R"(q\"b\\s\u007fd)", R"(q\"b\\s\u007fd)", "q\"b\\s\x7f" "d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.read);
        const std::string path = dir + "/names.json";
        spit(path, route_map_model(R"("RM")", c.name));
        const Report r = Planned({"--report=json", "11.5-12.0", path}).report(path);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string line = igrp::command::report_json(r, false);
        EXPECT_TRUE(has(line, std::string(R"("changes": [{"object": ")") + c.shown + R"(", "paths": [")")) << line;
        EXPECT_FALSE(has(line, "\xe2\x80\xae")) << line;
        EXPECT_FALSE(has(line, "\x7f")) << line;
        EXPECT_EQ(nlohmann::json::parse(line)["changes"][0]["object"], c.read);
    }
}

// A symbol longer than the host's 1,023 bytes is cut on a character
// boundary: 600 two-byte characters become 511 of them, in the summary
// and in the file alike (not 511 and half a character, shown as \xc3 and
// written as U+FFFD).
TEST_F(Reports, LongValuesAreCutOnACharacterBoundary)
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
    const Outcome r = taken({"--source", "src", "-o", dir + "/out.json", "ospf-tags", path});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cut = tag.substr(0, 1022);
    EXPECT_TRUE(has(r.out, ".Process Tag: 1 -> {\"symbol\": \"" + cut + "\"}\n") ||
                has(r.out, ".Process Tag: 1 -> " + cut + "\n")) << r.out.substr(r.out.size() - 80);
    EXPECT_TRUE(has(slurp(dir + "/out.json"), "\"Process Tag\": {\"symbol\": \"" + cut + "\"}"));
}

// A file name with a backslash is quoted, so that it cannot read as an
// escape: "new\nline.json" and a name with a newline show differently.
TEST_F(Reports, FileNamesAreShownUnambiguously)
{
    fs::create_directory(dir + "/names");
    spit(dir + "/names/new\nline.json", route_map_model(R"("RM")"));
    spit(dir + "/names/new\\nline.json", route_map_model(R"("RM")"));
    const Outcome r = worked(Planned({"--check", "11.5-12.0", dir + "/names"}));
    EXPECT_EQ(r.status, 4);
    // In sorted order: the newline (0x0a) before the backslash (0x5c).
    EXPECT_EQ(r.out, "\"" + dir + "/names/new\\nline.json\"\n\"" + dir + "/names/new\\\\nline.json\"\n");
}

}  // namespace
