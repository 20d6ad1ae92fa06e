// SPDX-License-Identifier: MIT
// igrp-convert as a user runs it: exit statuses, messages, what is
// written and what is left alone.  What one file's work gives (its
// summary, its model, the objects converted, -o's file, a FIFO's limit)
// is taken in-process, as main takes it; exit statuses, --help and
// --version and the whole run's time run the tool.
#include "in_process.hpp"
#include "run_process.hpp"
#include "scratch_test.hpp"
#include "tool_fixture.hpp"

#include "velk/host.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using tooltest::examples;
using tooltest::slurp;
using tooltest::spit;

const std::string route_policy_before = examples + "/route-policy/before.json";
const std::string route_policy_after = examples + "/route-policy/after.json";

class Cli : public tooltest::ScratchTest {
protected:
    Cli() : ScratchTest("igrp-convert") {}
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        scratch = dir + "/scratch";
        out_dir = dir + "/out";
        fs::create_directory(scratch);
        fs::create_directory(out_dir);
        out = out_dir + "/model.json";
    }

    tooltest::Outcome convert(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv{IGRP_CONVERT};
        argv.insert(argv.end(), args.begin(), args.end());
        return tooltest::run(argv, scratch);
    }

    std::string scratch, out_dir, out;
};

TEST_F(Cli, HelpAndVersion)
{
    for (const char *flag : {"--help", "-h"}) {
        const tooltest::Outcome r = convert({flag});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: igrp-convert [options] CONVERSION MODEL.json\n", 0), 0u) << r.out;
        for (const char *name : {"7.0-8.0", "11.5-12.0", "ospf-tags", "igrp_params_convert_70_to_80",
                                 "igrp_parameters_11_5_to_12_0_convert",
                                 "igrp_redist_ospf_process_tag_convert", "--object", "--source",
                                 "--output", "--json", "--library", "exit status"})
            EXPECT_NE(r.out.find(name), std::string::npos) << name;
    }
    // The version, then the file of the library loaded: this build tree's
    // for this build tree's tool, or the one --library names; then the
    // copyright and the licence, as GNU tools print them.
    const tooltest::Outcome v = convert({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "igrp-convert " IGRP_VERSION "\nlibrary: " + fs::canonical(IGRP_LIBRARY_FILE).string() +
                         "\nCopyright (C) 2026 The igrp_network_attr_conv developers.\n"
                         "License MIT: <https://opensource.org/licenses/MIT>.\n"
                         "This is free software: you are free to change and redistribute it.\n"
                         "There is NO WARRANTY, to the extent permitted by law.\n");
    const tooltest::Outcome other = convert({"--version", "--library", IGRP_LEAKY_LIBRARY});
    EXPECT_EQ(other.status, 0);
    EXPECT_NE(other.out.find("\nlibrary: " + fs::canonical(IGRP_LEAKY_LIBRARY).string() + "\n"),
              std::string::npos) << other.out;
    const tooltest::Outcome missing = convert({"--version", "--library", dir + "/missing.so"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("library: " + dir + "/missing.so (cannot be loaded"),
              std::string::npos) << missing.out;
    // Onto a closed standard output, each says so and exits 1, as any
    // output that cannot be written (a full device: Namespace in
    // write_test.cpp).
    for (const char *option : {"--help", "--version", "--list"}) {
        SCOPED_TRACE(option);
        const tooltest::Outcome r =
            tooltest::run({"/bin/sh", "-c", std::string("exec \"$0\" ") + option + " >&-", IGRP_CONVERT}, scratch);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "igrp-convert: standard output: cannot write: Bad file descriptor\n");
    }
}

struct BadInputCase {
    const char *what;
    std::string content;  // written to the model file; none for the file cases
    std::string message;  // how the one line of stderr goes on after "igrp-convert: FILE: "
};

TEST_F(Cli, BadInputExitsTwoNamingFileAndPathAndWritesNothing)
{
    const std::string head = R"({"objects": [{"name": "r1", "model": "igrp_router", "attributes": )";
    const std::vector<BadInputCase> cases = {
        {"malformed", R"({"objects": [)",
         "$.objects: malformed JSON at line 1, column 14 (byte 13): the text ends inside an array"},
        {"a type the format does not have", head + R"({"On": false}}]})",
         "$.objects[0].attributes.On: a boolean is not a value of the model (use an integer or a symbol)"},
        {"integer out of range", head + R"({"T": [{"N": 4294967296}]}}]})",
         "$.objects[0].attributes.T[0].N: integer 4294967296 is out of range (32-bit)"},
        {"start time not a number", head + R"({"IGRP Start Time": "30"}}]})",
         "$.objects[0].attributes[\"IGRP Start Time\"]: \"IGRP Start Time\" must be a number "
         "(it is read as a real), not a text"},
        {"process tag not an integer or symbol",
         head + R"({"OSPF": {"kind": 0, "rows": [null, {"Process Tag": "7"}]}}}]})",
         "$.objects[0].attributes.OSPF.rows[1][\"Process Tag\"]: \"Process Tag\" must be an integer "
         "or a symbol, not a text"},
    };
    spit(out, "old output\n");
    for (const BadInputCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string model = dir + "/bad.json";
        spit(model, c.content);
        const tooltest::Outcome r = convert({"11.5-12.0", "-o", out, model});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("igrp-convert: " + model + ": " + c.message, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        EXPECT_EQ(slurp(model), c.content);
        EXPECT_EQ(slurp(out), "old output\n");
        EXPECT_EQ(tooltest::names_in(out_dir), std::vector<std::string>{"model.json"});
    }
    // The file itself cannot be read.
    spit(dir + "/plain.json", "{}");
    for (const auto &[file, why] : {std::pair<std::string, std::string>{dir + "/absent.json",
                                                                         "No such file or directory"},
                                    {dir + "/plain.json/model.json", "Not a directory"}}) {
        SCOPED_TRACE(file);
        const tooltest::Outcome r = convert({"11.5-12.0", "-o", out, file});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "igrp-convert: " + file + ": cannot read: " + why + "\n");
        EXPECT_EQ(slurp(out), "old output\n");
    }
}

// The misbehaving library leaks the value of "IGRP Parameters" of every
// object that has it: r1, r2 and r3 of the example.
TEST_F(Cli, ContractViolationExitsThreeListingTheLedgerAndWritesNothing)
{
    const tooltest::Outcome r = convert({"--library", IGRP_LEAKY_LIBRARY, "-o", out, "11.5-12.0",
                                         route_policy_before});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    const std::string leaked = velk::violation_name(velk::Violation::leaked_value);
    for (const char *name : {"r1", "r2", "r3"}) {
        const std::string line = "igrp-convert: " + route_policy_before + ": " + name +
                                 ": contract violation: igrp_parameters_11_5_to_12_0_convert: ";
        const std::size_t at = r.err.find(line);
        ASSERT_NE(at, std::string::npos) << name << "\n" << r.err;
        EXPECT_NE(r.err.substr(at, r.err.find('\n', at) - at).find(leaked), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.err.find(": sw1: "), std::string::npos);
    EXPECT_NE(r.err.find("the library broke the host's calling contract; nothing written\n"),
              std::string::npos);
    EXPECT_TRUE(tooltest::names_in(out_dir).empty());
}

TEST_F(Cli, OutputReplacesTheFileWholeKeepingItsMode)
{
    spit(out, "old output\n");
    ASSERT_EQ(chmod(out.c_str(), 0640), 0);
    const std::string input = slurp(route_policy_before);
    const tooltest::Outcome r = tooltest::taken({"11.5-12.0", "-o", out, route_policy_before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(out), slurp(route_policy_after));
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(tooltest::names_in(out_dir), std::vector<std::string>{"model.json"});
    EXPECT_EQ(slurp(route_policy_before), input);
}

TEST_F(Cli, OutputThatCannotBeWrittenIsAnErrorAndLeavesNothing)
{
    const std::string nowhere = out_dir + "/no/such/folder/model.json";
    const tooltest::Outcome r = convert({"11.5-12.0", "-o", nowhere, route_policy_before});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("igrp-convert: " + nowhere + ": cannot write the model", 0), 0u) << r.err;
    EXPECT_TRUE(tooltest::names_in(out_dir).empty());
}

// A pipe is read up to IGRP_CONVERT_INPUT_LIMIT bytes; a value that is no
// size is a usage error.  (A pipe on standard input, and main's status for
// the refusal: Options.APipeIsReadUpToTheLimit.)
TEST_F(Cli, InputLimitFromTheEnvironment)
{
    // Held open for reading and writing, the FIFO neither blocks this
    // process nor ends before the tool has read what was put in it.
    const std::string fifo = dir + "/model.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int fd = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::string text = std::string(2048, ' ') + R"({"objects": []})";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    setenv("IGRP_CONVERT_INPUT_LIMIT", "1K", 1);
    const tooltest::Outcome r = tooltest::taken({"7.0-8.0", fifo});
    close(fd);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "igrp-convert: " + fifo + ": $: more than 1024 bytes from a pipe or device, the limit for them\n");
    setenv("IGRP_CONVERT_INPUT_LIMIT", "1 K", 1);
    const tooltest::Outcome bad = tooltest::taken({"7.0-8.0", route_policy_before});
    unsetenv("IGRP_CONVERT_INPUT_LIMIT");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("IGRP_CONVERT_INPUT_LIMIT must be a number of bytes"), std::string::npos) << bad.err;
}

TEST_F(Cli, OutputMayNameTheInput)
{
    const std::string model = out_dir + "/model.json";
    fs::copy_file(route_policy_before, model);
    const tooltest::Outcome r = tooltest::taken({"11.5-12.0", "-o", model, model});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(model), slurp(route_policy_after));
}

TEST_F(Cli, JsonPrintsTheConvertedModelInsteadOfTheSummary)
{
    const tooltest::Outcome r =
        tooltest::taken({"igrp_parameters_11_5_to_12_0_convert", "--json", route_policy_before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, slurp(route_policy_after));
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, SummaryListsEachChangedPathPerObject)
{
    const std::string rp = "IGRP Parameters [0].Processes [0].Process Parameters [0].Redistribution [0]"
                           ".Routing Protocols [0].";
    const std::string rp1 = "IGRP Parameters [0].Processes [1].Process Parameters [0].Redistribution [0]"
                            ".Routing Protocols [0].";
    const std::string want =
        "r1 (igrp_router):\n"
        "  added    " + rp + "Directly Connected [0].Route Map / Route Policy: \"RM-CONNECTED\"\n"
        "  added    " + rp + "Static [0].Route Map / Route Policy: \"RM-STATIC\"\n"
        "  added    " + rp + "BGP [0].Route Map / Route Policy: None\n"
        "  added    " + rp + "IGRP [0].Route Map / Route Policy: \"RM-IGRP-200\"\n"
        "  added    " + rp + "RIP [0].Route Map / Route Policy: \"RM-RIP\"\n"
        "  added    " + rp + "OSPF [0].Route Map / Route Policy: \"RM-OSPF-1\"\n"
        "  added    " + rp + "OSPF [1].Route Map / Route Policy: \"RM-OSPF-2\"\n"
        "r2 (igrp_router):\n"
        "  added    " + rp + "Directly Connected [0].Route Map / Route Policy: \"RM-CONNECTED-300\"\n"
        "  changed  " + rp + "Static [0].Route Map / Route Policy: \"RM-STALE\" -> \"RM-STATIC-300\"\n"
        "  added    " + rp + "EIGRP [0].Route Map / Route Policy: \"RM-EIGRP-10\"\n"
        "  added    " + rp + "EIGRP [1].Route Map / Route Policy: \"RM-EIGRP-20\"\n"
        "  added    " + rp1 + "Static [0].Route Map / Route Policy: \"RM-STATIC-400\"\n"
        "  added    " + rp1 + "OSPF [0].Route Map / Route Policy: \"RM-OSPF-CORE\"\n"
        "r3 (igrp_router): no change\n"
        "sw1 (ethernet_switch): no change\n"
        "converted 4 objects with igrp_parameters_11_5_to_12_0_convert: 2 changed, 0 warnings\n";
    const tooltest::Outcome r = tooltest::taken({"11.5-12.0", route_policy_before});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
    EXPECT_EQ(r.err, "");
}

// A summary of some megabytes, over thousands of objects: each object's
// block whole and in file order, as for the objects one at a time.
TEST_F(Cli, LongSummaryKeepsEveryObjectsBlockInOrder)
{
    const tooltest::Outcome one = tooltest::taken({"11.5-12.0", route_policy_before});
    ASSERT_EQ(one.status, 0) << one.err;
    // The blocks of the four objects, by name; the total line last.
    std::vector<std::pair<std::string, std::string>> blocks;
    std::size_t at = 0;
    while (at < one.out.size()) {
        const std::size_t end = one.out.find('\n', at) + 1;
        const std::string line = one.out.substr(at, end - at);
        if (line.rfind("  ", 0) == 0)
            blocks.back().second += line;
        else if (line.rfind("converted ", 0) != 0)
            blocks.push_back({line.substr(0, line.find(' ')), line.substr(line.find(' '))});
        at = end;
    }
    ASSERT_EQ(blocks.size(), 4u);
    json model = json::parse(slurp(route_policy_before));
    const json objects = model["objects"];
    model["objects"] = json::array();
    constexpr int copies = 1500;
    std::string want;
    for (int k = 0; k < copies; ++k)
        for (std::size_t i = 0; i < objects.size(); ++i) {
            json o = objects[i];
            o["name"] = o["name"].get<std::string>() + "-" + std::to_string(k);
            model["objects"].push_back(o);
            want += blocks[i].first + "-" + std::to_string(k) + blocks[i].second;
        }
    want += "converted " + std::to_string(4 * copies) +
            " objects with igrp_parameters_11_5_to_12_0_convert: " + std::to_string(2 * copies) +
            " changed, 0 warnings\n";
    ASSERT_GT(want.size(), std::size_t(3) << 20);
    const std::string many = dir + "/many.json";
    spit(many, model.dump(2) + "\n");
    const tooltest::Outcome r = tooltest::taken({"11.5-12.0", many});
    ASSERT_EQ(r.status, 0) << r.err;
    // Not EXPECT_EQ: a difference of megabytes would be shown in full.
    EXPECT_TRUE(r.out == want) << r.out.size() << " bytes, not " << want.size();
}

TEST_F(Cli, ObjectSelectsTheObjectsConverted)
{
    const tooltest::Outcome r = tooltest::taken({"--object", "r2", "--object", "sw1", "--object", "r2", "--json",
                                                 "11.5-12.0", route_policy_before});
    ASSERT_EQ(r.status, 0) << r.err;
    const json got = json::parse(r.out), before = json::parse(slurp(route_policy_before)),
               after = json::parse(slurp(route_policy_after));
    EXPECT_EQ(got["objects"][0].dump(), before["objects"][0].dump());
    EXPECT_EQ(got["objects"][1].dump(), after["objects"][1].dump());
    const tooltest::Outcome s = tooltest::taken({"--object", "r2", "11.5-12.0", route_policy_before});
    EXPECT_EQ(s.out.rfind("r2 (igrp_router):\n", 0), 0u) << s.out;
    EXPECT_NE(s.out.find("\nconverted 1 object with "), std::string::npos) << s.out;
}

// A router object of a model file whose one IGRP process redistributes
// protocols (the members of its "Routing Protocols" row); first: the
// attributes before "IGRP Parameters", each followed by ", ".
std::string router_json(const std::string &name, const std::string &protocols, const std::string &first = "")
{
    return R"({"name": ")" + name + R"(", "model": "igrp_router", "attributes": {)" + first +
           R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": )"
           R"([{"Routing Protocols": [{)" + protocols + "}]}]}]}]}]}}";
}

// That "Routing Protocols" row of a router object.
const json &routing_protocols(const json &router)
{
    return router["attributes"]["IGRP Parameters"][0]["Processes"][0]["Process Parameters"][0]["Redistribution"][0]
                 ["Routing Protocols"][0];
}

// With --source every other object is converted from that one, which is
// itself left as it was.
TEST_F(Cli, SourceObjectIsOnlyRead)
{
    const auto router = [](const std::string &name, const std::string &static_block) {
        return router_json(name, R"("Static": [)" + static_block + "]", R"("IP Routing Parameters": [{}], )");
    };
    const std::string model = dir + "/model.json";
    spit(model, R"({"objects": [)" + router("old", R"({"Route Map": "RM-OLD"})") + ", " +
                    router("new", "{}") + "]}");
    const tooltest::Outcome r = tooltest::taken({"--source", "old", "--json", "11.5-12.0", model});
    ASSERT_EQ(r.status, 0) << r.err;
    const json got = json::parse(r.out), before = json::parse(slurp(model));
    EXPECT_EQ(got["objects"][0].dump(), before["objects"][0].dump());
    const json &block = routing_protocols(got["objects"][1])["Static"][0];
    EXPECT_EQ(block.dump(), R"({"Route Map / Route Policy":"RM-OLD"})");
    const tooltest::Outcome s = tooltest::taken({"--source", "old", "11.5-12.0", model});
    EXPECT_EQ(s.out.rfind("new (igrp_router) from old:\n", 0), 0u) << s.out;
    EXPECT_EQ(s.out.find("old (igrp_router)"), std::string::npos) << s.out;
}

// The OSPF conversion writes a tag as a text, also into a row that had
// none; the tool's host creates "Process Tag" as a symbol, so the output
// keeps to the model file's rules and loads again.
TEST_F(Cli, TagCreatedInARowWithoutOneLoadsAgain)
{
    const auto router = [](const std::string &name, const std::string &row) {
        return router_json(name, R"("OSPF": {"kind": 0, "rows": [)" + row + "]}");
    };
    const std::string model = dir + "/model.json";
    spit(model, R"({"objects": [)" + router("old", R"({"Process Tag": 5})") + ", " + router("new", "{}") + "]}");
    const tooltest::Outcome r = tooltest::taken({"--source", "old", "ospf-tags", model, "-o", out});
    ASSERT_EQ(r.status, 0) << r.err;
    const json got = json::parse(slurp(out));
    const json &row = routing_protocols(got["objects"][1])["OSPF"]["rows"][0];
    EXPECT_EQ(row.dump(), R"({"Process Tag":{"symbol":"5"}})");
    const tooltest::Outcome again = tooltest::taken({"ospf-tags", out});
    EXPECT_EQ(again.status, 0) << again.err;
}

// What the place rules leave free, the conversions never read as a table:
// a "Processes" that is no table (its count cannot be read: no process),
// and the rows of "Process Parameters" after its first (the paths name it
// without an index, which stands for row 0).  Both conversions that go
// through them run cleanly on such a model, no contract broken, and leave
// those parts as they were.
TEST_F(Cli, WhatThePlaceRulesLeaveFreeIsNotReadAsATable)
{
    const std::string later_row = R"({"Redistribution": [{"Routing Protocols": [{"OSPF": "not a table"}]}]})";
    const std::string model = dir + "/model.json";
    spit(model, R"({"objects": [{"name": "one", "model": "igrp_router", "attributes": {"IP Routing Parameters": [{}],)"
                R"( "IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": [{"Routing Protocols": )"
                R"([{"OSPF": {"kind": 0, "rows": [{"Process Tag": 5, "Route Map": "RM"}]}}]}]}, )" +
                    later_row +
                    R"(]}]}]}}, {"name": "none", "model": "igrp_router", "attributes": {"IP Routing Parameters": [{}],)"
                    R"( "IGRP Parameters": [{"Processes": 3}]}}]})");
    for (const char *conversion : {"ospf-tags", "11.5-12.0"}) {
        SCOPED_TRACE(conversion);
        const tooltest::Outcome r = tooltest::taken({"--json", conversion, model});
        ASSERT_EQ(r.status, 0) << r.err;
        const json got = json::parse(r.out);
        EXPECT_EQ(got["objects"][1]["attributes"]["IGRP Parameters"][0]["Processes"], 3);
        const json &parameters = got["objects"][0]["attributes"]["IGRP Parameters"][0]["Processes"][0]["Process Parameters"];
        ASSERT_EQ(parameters.size(), 2u) << parameters;
        EXPECT_EQ(parameters[1], json::parse(later_row));
    }
}

// A router whose one table of the conversion's has n rows: the OSPF
// instances redistributed into its IGRP process (route maps, or process
// tags), or its interfaces.
std::string large_router(const std::string &name, const std::string &conversion, int n, int tag_base)
{
    std::string rows;
    for (int i = 0; i < n; ++i) {
        if (i)
            rows += ",\n";
        if (conversion == "7.0-8.0")
            rows += R"({"Name": "IF)" + std::to_string(i) + "\"}";
        else
            rows += R"({"Process Tag": )" + std::to_string(tag_base + i) + R"(, "Route Map": "RM-)" +
                    std::to_string(i) + "\"}";
    }
    std::string attrs;
    if (conversion == "7.0-8.0")
        attrs = R"("IGRP Start Time": 30.0, "IGRP Update Stop Time": 60.0, "IGRP Metric Variance": 2,)"
                R"( "IGRP Hold-time Period": 280, "IGRP Invalid Timer": 270, "IGRP Update Interval": 90,)"
                R"( "IGRP Flush Timer": 630, "IGRP Process Mode": {"symbol": "Silent"},)"
                R"( "IGRP Parameters": [{"Redistribution": {"symbol": "Disabled"}, "Timers": [{}],)"
                R"( "Interface Information": [)" + rows + "]}]";
    else
        attrs = R"("IP Routing Parameters": [{}], "IGRP Parameters": [{"Processes": [{"Process Parameters": )"
                R"([{"Redistribution": [{"Routing Protocols": [{"OSPF": {"kind": 0, "rows": [)" + rows +
                "]}}]}]}]}]}]";
    return R"({"name": ")" + name + R"(", "model": "igrp_router", "attributes": {)" + attrs + "}}";
}

// Each conversion over 100,000 rows (fewer under the sanitizers), the
// whole run timed: loading, converting, the summary and writing the model
// with -o.
TEST_F(Cli, ConvertsALargeModel)
{
    constexpr int rows = IGRP_LARGE_ROWS;
    for (const std::string conversion : {"11.5-12.0", "7.0-8.0", "ospf-tags"}) {
        SCOPED_TRACE(conversion);
        const std::string model = dir + "/large.json";
        std::string objects = large_router("r1", conversion, rows, 1);
        std::vector<std::string> args{conversion, "-o", out, model};
        if (conversion == "ospf-tags") {
            objects = large_router("old", conversion, rows, 1000) + ",\n" + objects;
            args.insert(args.begin(), {"--source", "old"});
        }
        spit(model, R"({"objects": [)" + objects + "]}\n");
        const auto start = std::chrono::steady_clock::now();
        const tooltest::Outcome r = convert(args);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(r.status, 0) << r.err;
        std::cout << conversion << ": " << rows << " rows converted in " << seconds << " s\n";
        RecordProperty("seconds " + conversion, std::to_string(seconds));
        // One line per row changed, the object's heading and the total.
        // (7.0-8.0 also changes eight attributes of the first row.)
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'),
                  rows + 2 + (conversion == "7.0-8.0" ? 8 : 0));
        const json got = json::parse(slurp(out));
        const json &last = got["objects"].back()["attributes"];
        if (conversion == "11.5-12.0")
            EXPECT_EQ(last["IGRP Parameters"][0]["Processes"][0]["Process Parameters"][0]["Redistribution"][0]
                          ["Routing Protocols"][0]["OSPF"]["rows"][rows - 1]["Route Map / Route Policy"],
                      "RM-" + std::to_string(rows - 1));
        else if (conversion == "7.0-8.0")
            EXPECT_EQ(last["IGRP Parameters"][0]["Interface Information"][rows - 1]["Silent Mode"]["symbol"],
                      "Silent");
        else
            EXPECT_EQ(last["IGRP Parameters"][0]["Processes"][0]["Process Parameters"][0]["Redistribution"][0]
                          ["Routing Protocols"][0]["OSPF"]["rows"][rows - 1]["Process Tag"],
                      1000 + rows - 1);
    }
}

}  // namespace
