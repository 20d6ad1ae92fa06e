// SPDX-License-Identifier: MIT
// The model file library: loading with exact JSON paths for refused
// values, writing back unchanged, and the change summary.
#include "host_fixture.hpp"
#include "host_interface.h"
#include "json_text.hpp"
#include "model_diff.hpp"
#include "model_json.hpp"
#include "scratch_test.hpp"
#include "term.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mj = igrp::model_json;
namespace md = igrp::model_diff;
using velk::Row;
using velk::Table;
using velk::Value;

// Binary mode keeps line ends as they are on disk, which a byte-for-byte comparison needs. A file
// that cannot be opened gives an empty string rather than an error, so callers have to check for
// that themselves.
std::string read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The text goes through a host of its own, so objects from an earlier call cannot clash with the
// names in this one. The layout that load_model reports is handed on to write_model. Without that,
// a text with a "layout" member would come back without it and the comparison would fail.
std::string round_trip(const std::string &text)
{
    velk::Host host;
    std::string layout;
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host, &layout);
    return mj::write_model(host, ids, layout);
}

// The fixture supplies the host and the at() lookup by path that the tests below use. Tests that
// load several texts declare a local host for each load instead, since most of these texts name an
// object "r1" and the names within a host are meant to be told apart.
class ModelJson : public HostTest {};

// Every example file is in the tool's own layout, so loading one and
// writing it back gives the same bytes.
TEST_F(ModelJson, ExampleFilesRoundTripByteForByte)
{
    for (const char *example : {"route-policy", "regroup", "ospf-tags"})
        for (const char *file : {"before.json", "after.json"}) {
            const std::string path = std::string(IGRP_EXAMPLES_DIR) + "/" + example + "/" + file;
            // The trace names the example's path in a failure, since the two loops run the same
            // assertions for six files.
            SCOPED_TRACE(path);
            const std::string text = read(path);
            // read() gives an empty string for a file that could not be opened, so a wrong
            // IGRP_EXAMPLES_DIR stops here with a clear failure and not later with a parse error.
            ASSERT_FALSE(text.empty());
            EXPECT_EQ(round_trip(text), text);
        }
}

const char *const every_form = R"({
  "objects": [
    {
      "name": "r1",
      "model": "igrp_router",
      "attributes": {
        "Low": -2147483648,
        "High": 2147483647,
        "Ratio": -0.125,
        "Whole Real": 30.0,
        "Big": 1e+300,
        "Small": 1e-07,
        "Label": "tab\tquote\" slash\\ \u0001 é ∑",
        "Empty Text": "",
        "Mode": {"symbol": "Enabled"},
        "Empty Symbol": {"symbol": ""},
        "Rows": [
          {
            "A": 1
          },
          null,
          {}
        ],
        "No Rows": [],
        "OSPF": {
          "kind": 0,
          "rows": [
            {
              "Process Tag": {"symbol": "0"}
            },
            null
          ]
        },
        "Other Kind": {
          "kind": -7,
          "rows": []
        },
        "Nested": [
          {
            "Inner": [
              {
                "Deep": {"symbol": "x"}
              }
            ]
          }
        ]
      }
    },
    {
      "name": "",
      "model": "",
      "attributes": {}
    }
  ]
}
)";

TEST_F(ModelJson, EveryValueFormRoundTripsAndLandsWithItsType)
{
    // The byte comparison alone would not notice a value read as the wrong type and written back
    // alike, so the rest of the test looks at the loaded values themselves.
    EXPECT_EQ(round_trip(every_form), every_form);

    const std::vector<velk::ObjectId> ids = mj::load_model(every_form, host);
    ASSERT_EQ(ids.size(), 2u);
    const velk::ObjectId r1 = ids[0];
    // An object's name and model are the first two items of its row, ahead of the members of
    // "attributes". The first attribute of the file, "Low", is therefore item 2, and tests below
    // that count items add two for the same reason.
    const std::vector<Row::Item> &items = host.attributes(r1).items();
    // An ASSERT and not an EXPECT, because the lines after it index items 0 to 2 and would read
    // past the end of a shorter vector.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].first, "name");
    EXPECT_EQ(items[0].second, Value::text("r1"));
    EXPECT_EQ(items[1].first, "model");
    EXPECT_EQ(items[2].first, "Low");

    // The lowest 32-bit integer is spelt as a subtraction because 2147483648 does not fit an int:
    // the literal would take a wider type before the minus sign applied to it.
    EXPECT_EQ(at(r1, "Low"), Value::integer(-2147483647 - 1));
    // The text says 30.0, and its fraction alone makes it a real. Written as 30 under this name it
    // would be an integer.
    EXPECT_EQ(at(r1, "Whole Real"), Value::real(30.0));
    EXPECT_EQ(at(r1, "Label"), Value::text("tab\tquote\" slash\\ \x01 \xc3\xa9 \xe2\x88\x91"));
    EXPECT_EQ(at(r1, "Mode"), Value::symbol("Enabled"));
    // The null row and the empty row {} have to remain two different things: the first is a row
    // that is not there, the second a row without attributes.
    EXPECT_EQ(at(r1, "Rows"),
              Value::table(Table().add(Row().with("A", Value::integer(1))).add_missing().add(Row())));
    // Table(0) is a table whose kind is 0, which differs from the default kind that a plain array
    // gets. The symbol "0" in it also has to stay a symbol, though its text reads as a number.
    EXPECT_EQ(at(r1, "OSPF"),
              Value::table(Table(0).add(Row().with("Process Tag", Value::symbol("0"))).add_missing()));
    EXPECT_EQ(at(r1, "Other Kind"), Value::table(Table(-7)));
    EXPECT_EQ(at(r1, "Nested [0].Inner [0].Deep"), Value::symbol("x"));
    // The second object has an empty name and an empty model, which the format allows. The members
    // must be present, but they may hold empty texts.
    EXPECT_EQ(host.name(ids[1]), "");
}

// "IGRP Start Time" is read as a real: an integer there is loaded as one
// and so written back with a fraction.
TEST_F(ModelJson, StartTimeWrittenAsIntegerIsLoadedAsReal)
{
    // The same name stands at the object's own level and in a row, since the rule goes by the
    // attribute's name at both depths. "N" holds the same number 30 to show that other names keep
    // their integers.
    const std::string text = R"({"objects": [{"name": "r1", "model": "m", "attributes": {
        "IGRP Start Time": 30, "T": [{"IGRP Start Time": -4}], "N": 30}}]})";
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host);
    EXPECT_EQ(at(ids[0], "IGRP Start Time"), Value::real(30.0));
    EXPECT_EQ(at(ids[0], "T [0].IGRP Start Time"), Value::real(-4.0));
    EXPECT_EQ(at(ids[0], "N"), Value::integer(30));
    const std::string out = mj::write_model(host, ids);
    // The comma or line end after the number in these patterns matters for "N": the search for 30
    // followed by a newline would miss 30.0, so it proves that no fraction was added.
    EXPECT_NE(out.find("\"IGRP Start Time\": 30.0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"IGRP Start Time\": -4.0"), std::string::npos) << out;
    EXPECT_NE(out.find("\"N\": 30\n"), std::string::npos) << out;
}

// Tables that the conversions do not read as table values may hold
// anything, even under names that are fixed elsewhere.
TEST_F(ModelJson, FixedTableNamesAreFreeOutsideTheirPlaces)
{
    const std::string text = R"({"objects": [{"name": "r1", "model": "m", "attributes": {
        "Timers": 5,
        "IGRP Parameters": [{"Timers": []}, {"Timers": "not read", "OSPF": 1}],
        "Routing Protocols": [{"OSPF": {"symbol": "Enabled"}}]}}]})";
    // In this text "Timers" is an integer at the object's own level and a text in the second row
    // of "IGRP Parameters", while the first row's "Timers" is a real table. Refusing by the name
    // alone would throw here.
    EXPECT_NO_THROW(mj::load_model(text, host));
    // Each rule holds at its own place only: a second row, a table of the
    // same name one level off, another object's row.
    const char *const free_places[] = {
        R"("IGRP Parameters": [{}, {"Interface Information": "x", "Timers": 1}])",
        R"("T": [{"IGRP Parameters": 5, "Timers": "x"}])",
        R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{}, {"Redistribution": 1}]}]}])",
        R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": [{}, {"Routing Protocols": 2}]}]}]}])",
        R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{"Redistribution": [{"Routing Protocols": [{}, {"OSPF": 3}]}]}]}]}])",
        R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{"OSPF": 4, "Routing Protocols": [{"OSPF": 4}]}]}]}])",
        R"("IGRP Parameters": [{"Timers": [{"Timers": 1, "Interface Information": 2}]}])",
        // The conversions read row 0 of "Process Parameters" alone (their
        // paths name it without an index), and of "Processes" only its
        // count and rows: the deeper table of a later row, and a
        // "Processes" that is no table, are never read as tables.
        R"("IGRP Parameters": [{"Processes": [{"Process Parameters": [{}, {"Redistribution": [{"Routing Protocols": [{"OSPF": 5}]}]}]}]}])",
        R"("IGRP Parameters": [{"Processes": 3}])",
        R"("IGRP Parameters": [{"Processes": {"symbol": "none"}}])",
    };
    // A host for each body, because each text names its object "r1". The trace holds the body
    // itself, so a failure shows which place was refused.
    for (const char *body : free_places) {
        SCOPED_TRACE(body);
        velk::Host local;
        EXPECT_NO_THROW(mj::load_model(std::string(R"({"objects": [{"name": "r1", "model": "m", "attributes": {)") +
                                           body + "}}]}",
                                       local));
    }
}

// One text that load_model must refuse. The path is compared whole and the message as a part, so
// an entry can give just the words that tell its error from the others.
struct Refusal {
    const char *what;
    // A std::string and not a C string, because some texts contain NUL bytes. Such entries pass
    // their length explicitly, as a literal alone would be cut at its first NUL.
    std::string text;
    // A null pointer marks the entry for too deep nesting, whose path of 252 indexes the test
    // builds in a loop.
    const char *path;
    const char *message;  // a part of it
};

// The text before the body is 67 bytes long, and expected positions elsewhere depend on that. In
// the body "A": "\xff" the bad byte is the seventh, at byte 67 + 6 = 73, which is column 74.
// Changing the name, the model or the spacing here shifts the positions in the refusals and in the
// bad numbers further down.
std::string attrs(const std::string &body)
{
    return R"({"objects": [{"name": "r1", "model": "igrp_router", "attributes": {)" + body + "}}]}";
}

// The given members land in the first row of "Routing Protocols", the deepest table with a rule on
// its type. "Processes" starts with an empty row, so the expected path holds Processes[1]: this
// proves that the rule covers later rows of that table and that the index in the path is counted,
// not fixed at 0.
std::string redistribution(const std::string &routing_protocols)
{
    return attrs(R"("IGRP Parameters": [{"Processes": [{}, {"Process Parameters": [{"Redistribution":
        [{"Routing Protocols": [{)" + routing_protocols + "}]}]}]}]}]");
}

const Refusal refusals[] = {
    {"top level not an object", "[]", "$", "a model must be an object"},
    {"no objects", "{}", "$", "missing \"objects\""},
    {"objects not an array", R"({"objects": {}})", "$.objects", "must be an array"},
    {"unknown top-level key", R"({"objects": [], "extra": 1})", "$.extra", "unknown key"},
    {"NUL in a name", R"({"objects": [{"name": "r\u0000x", "model": "m", "attributes": {}}]})",
     "$.objects[0].name", "\"name\" cannot hold a NUL character (\\u0000)"},
    {"NUL in a model", R"({"objects": [{"name": "r", "model": "\u0000", "attributes": {}}]})",
     "$.objects[0].model", "\"model\" cannot hold a NUL character (\\u0000)"},
    {"unknown layout", R"({"layout": "9.0", "objects": []})", "$.layout",
     "unknown layout \"9.0\"; the layouts are 7.0, 8.0, 11.5, 12.0"},
    {"layout not a text", R"({"objects": [], "layout": 12.0})", "$.layout", "\"layout\" must be a text, not a real"},
    {"layout twice", R"({"layout": "8.0", "objects": [], "layout": "8.0"})", "$.layout", "duplicate key"},
    {"UTF-16, little-endian with its mark", std::string("\xff\xfe{\0}\0", 6), "$", "UTF-16 text; save it as UTF-8"},
    {"UTF-16, big-endian without a mark", std::string("\0{\0}", 4), "$", "UTF-16 text; save it as UTF-8"},
    {"UTF-16, big-endian with its mark", std::string("\xfe\xff\0{\0}", 6), "$", "UTF-16 text; save it as UTF-8"},
    {"UTF-16, little-endian without a mark", std::string("{\0}\0", 4), "$", "UTF-16 text; save it as UTF-8"},
    {"UTF-16, one character", std::string("1\0", 2), "$", "UTF-16 text; save it as UTF-8"},
    {"UTF-32, little-endian with its mark", std::string("\xff\xfe\0\0{\0\0\0}\0\0\0", 12), "$",
     "UTF-32 text; save it as UTF-8"},
    {"UTF-32, big-endian with its mark", std::string("\0\0\xfe\xff\0\0\0{\0\0\0}", 12), "$",
     "UTF-32 text; save it as UTF-8"},
    {"UTF-32, little-endian without a mark", std::string("{\0\0\0}\0\0\0", 8), "$", "UTF-32 text; save it as UTF-8"},
    {"UTF-32, big-endian without a mark", std::string("\0\0\0{\0\0\0}", 8), "$", "UTF-32 text; save it as UTF-8"},
    // A length that is no whole number of UTF-16's two bytes: a NUL byte.
    {"three bytes, a NUL between", std::string("[\0]", 3), "$", "not JSON text: a NUL byte at line 1, column 2 (byte 1)"},
    {"five bytes like UTF-16", std::string("[\0]\0 ", 5), "$",
     "not JSON text: a NUL byte at line 1, column 2 (byte 1)"},
    {"a UTF-16 mark on an odd length", std::string("\xff\xfe{", 3), "$", "not JSON text: it begins with '\\xff'"},
    {"object not an object", R"({"objects": [1]})", "$.objects[0]", "must be a JSON object"},
    {"no model", R"({"objects": [{"name": "r1", "attributes": {}}]})", "$.objects[0]", "missing \"model\""},
    {"no attributes", R"({"objects": [{"name": "r1", "model": "m"}]})", "$.objects[0]",
     "missing \"attributes\""},
    {"name not a text", R"({"objects": [{"name": 5, "model": "m", "attributes": {}}]})",
     "$.objects[0].name", "\"name\" must be a text, not an integer"},
    {"unknown object key", R"({"objects": [{"name": "a", "model": "m", "attributes": {}, "x": 1}]})",
     "$.objects[0].x", "unknown key"},
    {"two objects of one name",
     R"({"objects": [{"name": "a", "model": "m", "attributes": {}}, {"name": "a", "model": "n", "attributes": {}}]})",
     "$.objects[1].name", "another object is named \"a\""},
    {"attributes not an object", R"({"objects": [{"name": "a", "model": "m", "attributes": []}]})",
     "$.objects[0].attributes", "must be an object"},
    {"name as an attribute", attrs(R"("name": "x")"), "$.objects[0].attributes.name",
     "cannot also be an attribute"},
    {"model as an attribute", attrs(R"("A": 1, "model": "x")"), "$.objects[0].attributes.model",
     "cannot also be an attribute"},
    {"boolean", attrs(R"("On": true)"), "$.objects[0].attributes.On", "a boolean is not a value"},
    {"null attribute", attrs(R"("Gone": null)"), "$.objects[0].attributes.Gone", "null is not a value"},
    {"integer above 32 bits", attrs(R"("N": 2147483648)"), "$.objects[0].attributes.N",
     "integer 2147483648 is out of range"},
    {"integer below 32 bits", attrs(R"("N": -2147483649)"), "$.objects[0].attributes.N", "out of range"},
    {"integer beyond 64 bits", attrs(R"("T": [{"N": 123456789012345678901234}])"),
     "$.objects[0].attributes.T[0].N", "integer 123456789012345678901234 is out of range (32-bit)"},
    {"real beyond double", attrs(R"("R": 1e400)"), "$.objects[0].attributes.R",
     "number 1e400 is out of range (beyond a double)"},
    {"row not an object", attrs(R"("T": [{}, 1])"), "$.objects[0].attributes.T[1]",
     "a row must be an object of attributes, or null"},
    {"object neither symbol nor table", attrs(R"("V": {"x": 1})"), "$.objects[0].attributes.V",
     "must be a symbol"},
    {"symbol with more", attrs(R"("V": {"symbol": "a", "b": 1})"), "$.objects[0].attributes.V",
     "nothing else"},
    {"symbol not a text", attrs(R"("V": {"symbol": 1})"), "$.objects[0].attributes.V.symbol",
     "a symbol must be a text"},
    {"kind not an integer", attrs(R"("V": {"kind": "0", "rows": []})"), "$.objects[0].attributes.V.kind",
     "must be an integer"},
    {"kind out of range", attrs(R"("V": {"kind": 4294967296, "rows": []})"),
     "$.objects[0].attributes.V.kind", "out of range"},
    {"table without rows", attrs(R"("V": {"kind": 0})"), "$.objects[0].attributes.V", "with both"},
    {"table with more", attrs(R"("V": {"kind": 0, "rows": [], "x": 1})"), "$.objects[0].attributes.V.x",
     "unknown key"},
    {"rows not an array", attrs(R"("V": {"kind": 0, "rows": {}})"), "$.objects[0].attributes.V.rows",
     "must be an array"},
    {"start time a text", attrs(R"("IGRP Start Time": "30")"),
     "$.objects[0].attributes[\"IGRP Start Time\"]",
     "\"IGRP Start Time\" must be a number (it is read as a real), not a text"},
    {"start time a symbol in a row", attrs(R"("T": [{"IGRP Start Time": {"symbol": "Now"}}])"),
     "$.objects[0].attributes.T[0][\"IGRP Start Time\"]", "must be a number"},
    {"process tag a text", attrs(R"("OSPF": {"kind": 0, "rows": [{"Process Tag": "5"}]})"),
     "$.objects[0].attributes.OSPF.rows[0][\"Process Tag\"]",
     "\"Process Tag\" must be an integer or a symbol, not a text"},
    {"process tag a real", attrs(R"("Process Tag": 5.0)"), "$.objects[0].attributes[\"Process Tag\"]",
     "not a real"},
    {"process tag a table", attrs(R"("Process Tag": [])"), "$.objects[0].attributes[\"Process Tag\"]",
     "not a table"},
    {"IGRP Parameters a text", attrs(R"("IGRP Parameters": "none")"),
     "$.objects[0].attributes[\"IGRP Parameters\"]", "must be a table (it is read as one), not a text"},
    {"Timers of the first row a symbol", attrs(R"("IGRP Parameters": [{"Timers": {"symbol": "x"}}])"),
     "$.objects[0].attributes[\"IGRP Parameters\"][0].Timers", "must be a table"},
    {"Interface Information an integer", attrs(R"("IGRP Parameters": [{"Interface Information": 0}])"),
     "$.objects[0].attributes[\"IGRP Parameters\"][0][\"Interface Information\"]", "must be a table"},
    {"OSPF redistribution table a text", redistribution(R"("OSPF": "x")"),
     "$.objects[0].attributes[\"IGRP Parameters\"][0].Processes[1][\"Process Parameters\"][0]"
     ".Redistribution[0][\"Routing Protocols\"][0].OSPF",
     "must be a table"},
    {"duplicate key", attrs(R"("A": 1, "B": 2, "A": 3)"), "$.objects[0].attributes.A", "duplicate key"},
    {"duplicate key in a large object",
     attrs(R"("k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k10":10,
              "k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k3":3)"),
     "$.objects[0].attributes.k3", "duplicate key"},
    {"malformed", R"({"objects": [)", "$.objects", "malformed JSON"},
    {"malformed in a row", attrs(R"("T": [{"A": 1,}])"), "$.objects[0].attributes.T[0]", "malformed JSON"},
    {"empty file", "", "$", "malformed JSON"},
    {"trailing text", R"({"objects": []} x)", "$", "malformed JSON"},
    // A bad value is reported at its own path, its bytes shown escaped.
    {"invalid UTF-8", attrs("\"A\": \"\xff\""), "$.objects[0].attributes.A",
     "malformed JSON at line 1, column 74 (byte 73): invalid UTF-8 in a text: \\xff"},
    // Text that plainly is not JSON, refused at its offset.
    {"NUL after the JSON text", std::string("{\"objects\": []}\0garbage", 23), "$",
     "not JSON text: a NUL byte at line 1, column 16 (byte 15)"},
    {"NUL inside a text", attrs(std::string("\"A\": \"a\0b\"", 11)), "$", "not JSON text: a NUL byte at"},
    {"first byte cannot begin a value", "\n  hello", "$", "not JSON text: it begins with 'h' at line 2, column 3 (byte 3)"},
    {"first byte after CRLF cannot begin a value", "\r\n\r\nhello", "$",
     "not JSON text: it begins with 'h' at line 3, column 1 (byte 4)"},
    {"invalid UTF-8 in a name", "{\"objects\": [{\"name\": \"r\xff\", \"model\": \"m\", \"attributes\": {}}]}",
     "$.objects[0].name", "invalid UTF-8 in a text: \\xff"},
    {"overlong UTF-8, two bytes", attrs("\"A\": \"\xc0\xaf\""), "$.objects[0].attributes.A",
     "invalid UTF-8 in a text: \\xc0\\xaf"},
    {"overlong UTF-8, three bytes", attrs("\"A\": \"\xe0\x80\xaf\""), "$.objects[0].attributes.A",
     "invalid UTF-8 in a text: \\xe0\\x80\\xaf"},
    {"surrogate in UTF-8", attrs("\"A\": \"\xed\xa0\x80\""), "$.objects[0].attributes.A", "invalid UTF-8"},
    {"lone surrogate escape", attrs(R"("A": "\ud800")"), "$.objects[0].attributes.A", "high surrogate"},
    {"syntax error on a later line", "{\n  \"objects\": [\n    {]\n}", "$.objects[0]",
     "malformed JSON at line 3, column 6 (byte 22): expected a key in quotes, not ']'"},
    {"number with a leading zero", attrs(R"("N": 01)"), "$.objects[0].attributes.N", "not a number: '01'"},
    {"misspelt literal", attrs(R"("On": tru)"), "$.objects[0].attributes.On", "malformed JSON"},
    {"second value after the first", R"({"objects": []} {})", "$", "text after the end of the JSON value"},
    {"real as a kind", attrs(R"("V": {"kind": 1.0, "rows": []})"), "$.objects[0].attributes.V.kind",
     "\"kind\" must be an integer, not a real"},
    {"upper-case exponent is a real", attrs(R"("Process Tag": 1E5)"),
     "$.objects[0].attributes[\"Process Tag\"]", "not a real"},
    {"duplicate member of an object",
     R"({"objects": [{"name": "a", "model": "m", "name": "b", "attributes": {}}]})", "$.objects[0].name",
     "duplicate key"},
    {"duplicate symbol key", attrs(R"("V": {"symbol": "a", "symbol": "b"})"), "$.objects[0].attributes.V.symbol",
     "duplicate key"},
    // Four levels lead to "T"; the 253rd array inside it is one too many.
    {"nested too deep", attrs("\"T\": " + std::string(300, '[') + std::string(300, ']')),
     nullptr, "nested deeper than 256 levels"},
};

TEST_F(ModelJson, RefusesWhatTheFormatDoesNotHaveAndSaysWhere)
{
    // The loop uses EXPECT and ADD_FAILURE, so a wrong entry does not hide those after it, and the
    // trace gives the entry's name.
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        velk::Host local;
        try {
            mj::load_model(r.text, local);
            // Reached only when load_model returned normally. Without this line a text that is
            // wrongly accepted would pass unnoticed, since the checks sit in the handler.
            ADD_FAILURE() << "loaded";
        } catch (const mj::BadInput &e) {
            // The text, the array "objects", its object and "attributes" take four of the 256
            // levels, which leaves 252 arrays inside "T". The 253rd is refused, and it lies below
            // 252 indexes: T[0][0] and so on. The error expected is the depth, although an array
            // is no valid row either.
            std::string path = r.path ? r.path : "$.objects[0].attributes.T";
            if (!r.path)
                for (int i = 0; i < 252; ++i)
                    path += "[0]";
            EXPECT_EQ(e.path(), path);
            // what() holds the message without the path, which has its own accessor. describe(),
            // used in the file tests, joins the two as "$: message".
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

// A number is an integer when it has neither fraction nor exponent, and
// then it must fit in 32 bits; "IGRP Start Time" reads any number as a
// real, whatever its form.
TEST_F(ModelJson, NumberRules)
{
    // Forms on both sides of each rule: 1E5 has an exponent and is a real though its value is
    // whole, -0 has neither and is an integer, and 1e-400 is too small for a double and becomes
    // 0.0 instead of being refused. The start times include integers past 32 and 64 bits, which
    // are accepted there.
    const std::string text = attrs(R"("Up": 1E5, "Down": -2.5E-3, "Tiny": 1e-400, "Zero": -0,
        "Plus": 1E+5, "Half": 0.5, "Top": 2147483647, "Bottom": -2147483648,
        "IGRP Start Time": 18446744073709551616,
        "T": [{"IGRP Start Time": 18446744073709551615}, {"IGRP Start Time": 1E2}, {"IGRP Start Time": -0},
              {"IGRP Start Time": -2147483649}])");
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host);
    EXPECT_EQ(at(ids[0], "Plus"), Value::real(100000.0));
    EXPECT_EQ(at(ids[0], "Half"), Value::real(0.5));
    EXPECT_EQ(at(ids[0], "Top"), Value::integer(2147483647));
    EXPECT_EQ(at(ids[0], "Bottom"), Value::integer(-2147483647 - 1));
    // An integer read as a real keeps its sign, even a zero's.
    EXPECT_TRUE(std::signbit(at(ids[0], "T [2].IGRP Start Time").as_real()));
    // One below the lowest 32-bit integer: under another name this text is refused, as the loop
    // below shows, but as a start time it is a real and a double holds it exactly.
    EXPECT_EQ(at(ids[0], "T [3].IGRP Start Time"), Value::real(-2147483649.0));
    EXPECT_EQ(at(ids[0], "Up"), Value::real(100000.0));
    EXPECT_EQ(at(ids[0], "Down"), Value::real(-0.0025));
    EXPECT_EQ(at(ids[0], "Tiny"), Value::real(0.0));
    // Without a fraction, -0 is an integer, and an integer has no negative zero, so the sign is
    // lost here. The start time -0 in row 2 of "T" keeps it.
    EXPECT_EQ(at(ids[0], "Zero"), Value::integer(0));
    // This is 2 to the power of 64, one more than an unsigned 64-bit integer can hold. The number
    // in T [0] is one less and fits, and both round to the same double, so the two cases test
    // different ways to read a number that have to end in the same value.
    EXPECT_EQ(at(ids[0], "IGRP Start Time"), Value::real(18446744073709551616.0));
    EXPECT_EQ(at(ids[0], "T [0].IGRP Start Time"), Value::real(18446744073709551615.0));
    EXPECT_EQ(at(ids[0], "T [1].IGRP Start Time"), Value::real(100.0));
    // One number past 32 bits, one past 64 bits and one just below the negative limit. The message
    // must quote the digits as they stand in the file, also for the one that no 64-bit integer can
    // hold.
    for (const char *big : {"4294967296", "18446744073709551616", "-2147483649"}) {
        velk::Host local;
        try {
            mj::load_model(attrs("\"N\": " + std::string(big)), local);
            ADD_FAILURE() << big << " loaded";
        } catch (const mj::BadInput &e) {
            EXPECT_EQ(std::string(e.what()), "integer " + std::string(big) + " is out of range (32-bit)");
        }
    }
    velk::Host local;
    // Reading a start time as a real lifts the integer range but not that of a double: -1e400 is
    // refused there too.
    EXPECT_THROW(mj::load_model(attrs(R"("IGRP Start Time": -1e400)"), local), mj::BadInput);
}

// A real is read by its value, however long its text: an exponent of
// twenty digits is still a number.
TEST_F(ModelJson, LongExponentsAreReadByTheirValue)
{
    // Leading zeros in an exponent do not change it, so 1e00000000000000000001 is 10.0, and
    // -25e-000000000000000000001 is -2.5. The exponent -99999999999999999999 overflows any machine
    // integer, yet the value is simply too small for a double and is read as 0.0.
    const std::vector<velk::ObjectId> ids = mj::load_model(
        attrs(R"("Ten": 1e00000000000000000001, "Nought": 1e-99999999999999999999, "Neg": -25e-000000000000000000001,
                 "Upper": 1E00000000000000000002, "Long": 123456789012345678901234567890e-000000000000000000010)"),
        host);
    EXPECT_EQ(at(ids[0], "Ten"), Value::real(10.0));
    EXPECT_EQ(at(ids[0], "Upper"), Value::real(100.0));
    EXPECT_EQ(at(ids[0], "Long"), Value::real(123456789012345678901234567890e-10));
    EXPECT_EQ(at(ids[0], "Nought"), Value::real(0.0));
    EXPECT_EQ(at(ids[0], "Neg"), Value::real(-2.5));
    // What the parser refuses and is no JSON number is a syntax error,
    // even where a reader of C numbers would take it.
    const struct {
        // The second field is the end of the whole message, position included. The number begins
        // at byte 72, after the 67 bytes of attrs() and the five of "R": with its space.
        const char *number, *message;
    } bad[] = {
        {"1.", "line 1, column 73 (byte 72): not a number: '1.'"},
        {"-.5", "line 1, column 73 (byte 72): not a number: '-.5'"},
        {"1.e5", "line 1, column 73 (byte 72): not a number: '1.e5'"},
        {"01.5", "line 1, column 73 (byte 72): not a number: '01.5'"},
        {"1e", "line 1, column 73 (byte 72): not a number: '1e'"},
        {"0x1", "line 1, column 74 (byte 73): expected ',' or '}', not 'x'"},
    };
    // In 0x1 the 0 is a complete number by itself, so the error lies at the x one byte later,
    // where a comma or a closing brace should stand. The other five are blamed as a whole, at
    // their first character.
    for (const auto &b : bad) {
        velk::Host local;
        try {
            mj::load_model(attrs("\"R\": " + std::string(b.number)), local);
            ADD_FAILURE() << b.number << " loaded";
        } catch (const mj::BadInput &e) {
            EXPECT_EQ(std::string(e.what()), "malformed JSON at " + std::string(b.message));
        }
    }
    velk::Host local;
    try {
        // The counterpart of "Nought": an exponent of the same length but positive has no double
        // to stand for it and is refused. The message repeats the number as it is written rather
        // than a converted value.
        mj::load_model(attrs(R"("Huge": 1e99999999999999999999)"), local);
        ADD_FAILURE() << "loaded";
    } catch (const mj::BadInput &e) {
        EXPECT_EQ(std::string(e.what()), "number 1e99999999999999999999 is out of range (beyond a double)");
    }
}

// A key or a text is read from the file's text where it holds no escape
// and unescaped by the parser where it does: every length around the
// eight bytes looked at in one step and around the 15 characters held
// inline, with an escape (or a quote that one makes) at every place.
TEST_F(ModelJson, KeysAndTextsWithAndWithoutEscapesAtEveryPlace)
{
    // Lengths 0 to 20 pass both limits named above, 8 and 15, with room on each side. The empty
    // text is among them and serves as an empty key in the row as well.
    for (std::size_t n = 0; n <= 20; ++n) {
        std::string plain;
        for (std::size_t i = 0; i < n; ++i)
            plain += static_cast<char>('a' + i % 26);
        // npos: no escape; else the character at that place escaped.
        std::vector<std::size_t> places = {std::string::npos};
        for (std::size_t i = 0; i < n; ++i)
            places.push_back(i);
        for (const std::size_t at : places) {
            for (const char *escape : {"\\\"", "\\u0062"}) {
                std::string json = plain, expected = plain;
                if (at != std::string::npos) {
                    // One letter gives way to the escape in the JSON text and to the character it
                    // stands for in the expected one. With "abc" and place 1, the quote escape
                    // gives a\"c in the file and a"c as the value.
                    json.replace(at, 1, escape);
                    // The second character of the escape tells the two forms apart, as the first
                    // is a backslash in both.
                    expected[at] = escape[1] == 'u' ? 'b' : '"';
                }
                SCOPED_TRACE(json);
                velk::Host local;
                const std::vector<velk::ObjectId> ids =
                    mj::load_model(attrs("\"K" + json + "\": \"" + json + "\", \"T\": [{\"" + json + "\": 1}]"), local);
                const std::vector<Row::Item> &items = local.attributes(ids[0]).items();
                // Name, model, the key that begins with K, and "T". The K makes the first key one
                // byte longer than its text, so the two meet the length limits at different n, and
                // the row's key, which has no prefix, is tried at length n too.
                ASSERT_EQ(items.size(), 4u);
                EXPECT_EQ(items[2].first, "K" + expected);
                EXPECT_EQ(items[2].second, Value::text(expected));
                EXPECT_EQ(items[3].second,
                          Value::table(Table().add(Row().with(expected, Value::integer(1)))));
                if (at == std::string::npos)
                    break;  // one escape form is enough for none
            }
        }
    }
}

// The layout a file records is read and written back; a file that records
// none gets none; a UTF-8 byte-order mark is read as if it were absent,
// and so is the whitespace at the start of a file with CRLF line ends.
TEST_F(ModelJson, LayoutIsKeptAndAByteOrderMarkPassedOver)
{
    const std::string plain = "{\n  \"objects\": []\n}\n";
    const std::string with_layout = "{\n  \"layout\": \"11.5\",\n  \"objects\": []\n}\n";
    // The text to load, the layout expected from it and the text expected back. The third case has
    // "layout" after "objects" and is written with it in front, so the order of these two members
    // is the writer's own and not that of the file.
    struct Case {
        std::string text, layout, written;
    } cases[] = {
        {plain, "", plain},
        {with_layout, "11.5", with_layout},
        {R"({"objects": [], "layout": "11.5"})", "11.5", with_layout},
        {"\xEF\xBB\xBF" + with_layout, "11.5", with_layout},
        {"\xEF\xBB\xBF" + plain, "", plain},
        // A file with CRLF line ends, whitespace at its very start.
        {"\r\n{\r\n  \"objects\": []\r\n}\r\n", "", plain},
        {"\xEF\xBB\xBF\r\n\t{\"layout\": \"11.5\",\r\n\"objects\": []}", "11.5", with_layout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        velk::Host local;
        std::string layout;
        const std::vector<velk::ObjectId> ids = mj::load_model(c.text, local, &layout);
        EXPECT_EQ(layout, c.layout);
        // Passing the layout on, even when it is empty, covers the case of a file that records
        // none: the written text must then have no "layout" member.
        EXPECT_EQ(mj::write_model(local, ids, layout), c.written);
    }
}

// Duplicate keys are found at every size of object or row, wherever the
// second one is, and distinct keys are never taken for duplicates.
TEST(ModelJsonKeys, DuplicatesAreFoundAtEverySize)
{
    // Sizes from 1 to 40 in steps of one, so that a change in how keys are compared as an object
    // grows cannot fall between two tested sizes.
    for (int n = 1; n <= 40; ++n) {
        std::string members;
        // For n = 2 this builds "k0": 0, "k1": 1. The keys share their first letter and from k10
        // on k1 is a prefix of others, so a comparison that stops early would report a false
        // duplicate.
        for (int k = 0; k < n; ++k)
            members += (k ? ", \"k" : "\"k") + std::to_string(k) + "\": " + std::to_string(k);
        for (const bool in_row : {false, true}) {
            // The same members serve as an object's attributes or as the single row of a table
            // "T", which puts both kinds of key list under the same checks.
            const auto wrap = [&](const std::string &m) { return attrs(in_row ? "\"T\": [{" + m + "}]" : m); };
            {
                velk::Host local;
                SCOPED_TRACE(std::to_string(n) + (in_row ? " in a row" : ""));
                const std::vector<velk::ObjectId> ids = mj::load_model(wrap(members), local);
                const velk::Row &r = in_row ? *local.attributes(ids[0]).find("T")->as_table().rows[0]
                                            : local.attributes(ids[0]);
                // An object's row also holds its name and model, hence two more than n. A table's
                // row holds just the members given.
                EXPECT_EQ(r.size(), static_cast<std::size_t>(n) + (in_row ? 0 : 2));
            }
            // The first, middle and last key are given again at the end of the list. With n = 1
            // the three are the same key, which merely repeats the check.
            for (const int again : {0, n / 2, n - 1}) {
                SCOPED_TRACE(std::to_string(n) + " keys, k" + std::to_string(again) + " again" +
                             (in_row ? " in a row" : ""));
                velk::Host local;
                try {
                    mj::load_model(wrap(members + ", \"k" + std::to_string(again) + "\": 0"), local);
                    ADD_FAILURE() << "loaded";
                } catch (const mj::BadInput &e) {
                    // The path has to name the repeated key inside its container: for k3 in a row
                    // it is $.objects[0].attributes.T[0].k3.
                    EXPECT_EQ(e.path(), std::string("$.objects[0].attributes") + (in_row ? ".T[0]" : "") + ".k" +
                                            std::to_string(again));
                    EXPECT_STREQ(e.what(), "duplicate key");
                }
            }
        }
    }
}

// The objects' names are indexed as they are loaded: every name is told
// apart, and a name given again is refused at its place, whichever object
// had it first, at counts on both sides of the index's growth.
TEST(ModelJsonNames, DuplicatesAreFoundAtEveryCount)
{
    // Builds n objects named o0 to o(n-1), and with again at 0 or more one further object that
    // reuses that name. A negative again adds none. The first n have "name" as their last member
    // and the extra one has it first, so the order of an object's members must not matter to the
    // check.
    const auto model = [](int n, int again) {
        std::string text = R"({"objects": [)";
        for (int k = 0; k < n; ++k)
            text += std::string(k ? ", " : "") + R"({"model": "m", "attributes": {}, "name": "o)" +
                    std::to_string(k) + "\"}";
        if (again >= 0)
            text += R"(, {"name": "o)" + std::to_string(again) + R"(", "model": "m", "attributes": {}})";
        return text + "]}";
    };
    for (const int n : {1, 2, 7, 8, 9, 16, 17, 33, 300}) {
        {
            SCOPED_TRACE(n);
            velk::Host host;
            const std::vector<velk::ObjectId> ids = mj::load_model(model(n, -1), host);
            ASSERT_EQ(ids.size(), static_cast<std::size_t>(n));
            // The last object's name shows that the ids come back in the order of the file.
            EXPECT_EQ(host.name(ids.back()), "o" + std::to_string(n - 1));
        }
        for (const int again : {0, n / 2, n - 1}) {
            SCOPED_TRACE(std::to_string(n) + " objects, o" + std::to_string(again) + " again");
            velk::Host host;
            try {
                mj::load_model(model(n, again), host);
                ADD_FAILURE() << "loaded";
            } catch (const mj::BadInput &e) {
                // The extra object follows n others, so its index is n whichever name it repeats:
                // with 8 objects and o4 again, the path is $.objects[8].name. The error is placed
                // at the second use of a name and not at the first.
                EXPECT_EQ(e.path(), "$.objects[" + std::to_string(n) + "].name");
                EXPECT_EQ(std::string(e.what()), "another object is named \"o" + std::to_string(again) + "\"");
            }
        }
    }
}

// A table takes room for as many rows as the one read before it: each
// table must still hold exactly its own rows, in both forms, around that
// count (as many, fewer, more, none, a missing row, a table in a row, a
// long table),
// and keep no room past them.
TEST(ModelJsonTables, EachHoldsItsOwnRowsWhateverTheTableBefore)
{
    // A table's rows: "-" a missing one, "t" one holding a table of a
    // row, else an attribute of that value.
    const std::vector<std::string> tables = {"1234", "5678", "12", "", "1-3", "12345678", "9", "t2t4",
                                             "-", "", std::string(300, '7'), "t", "1111"};
    // The JSON text and the tables expected from it are built side by side from the same codes, so
    // a new pattern needs just one more string in the list above.
    std::string text = R"({"objects": [)";
    std::vector<Table> expected;
    for (std::size_t n = 0; n < tables.size(); ++n) {
        // Tables at odd places get kind 5 and the object form with "kind" and "rows", those at
        // even places the default kind and the array form. Both forms thereby follow tables of
        // various lengths.
        Table t(n % 2 ? 5 : Table::default_kind);
        std::string rows;
        for (const char c : tables[n]) {
            rows += rows.empty() ? "" : ", ";
            if (c == '-') {
                rows += "null";
                t.add_missing();
            } else if (c == 't') {
                // A table within a row is read while the outer one is still unfinished, so it
                // comes between the outer table's rows. In "t2t4" that happens twice in one table.
                rows += R"({"In": [{"B": 1}]})";
                t.add(Row().with("In", Value::table(Table().add(Row().with("B", Value::integer(1))))));
            } else {
                rows += R"({"A": )" + std::string(1, c) + "}";
                t.add(Row().with("A", Value::integer(c - '0')));
            }
        }
        // "12" at place 2 becomes [{"A": 1}, {"A": 2}], and "1-3" at place 4 has null as its
        // middle row.
        const std::string table = n % 2 ? R"({"kind": 5, "rows": [)" + rows + "]}" : "[" + rows + "]";
        // Two tables an object, the second of another count.
        text += std::string(n ? ", " : "") + R"({"name": "r)" + std::to_string(n) +
                R"(", "model": "m", "attributes": {"T": )" + table + R"(, "U": [{}, {}, {}]}})";
        // The table is moved into the list once its text is complete. It must not be used after
        // this line.
        expected.push_back(std::move(t));
    }
    text += "]}";
    velk::Host host;
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host);
    ASSERT_EQ(ids.size(), tables.size());
    // A vector whose capacity equals its size has no spare room. For an empty table this means a
    // capacity of 0, so room taken in advance must be given back there as well.
    const auto tight = [](const Table &t) {
        if (t.rows.capacity() != t.rows.size())
            return false;
        // The tables inside rows are held to the same rule: each "In" has one row, so its capacity
        // must be 1. A missing row is skipped first, as it has no attributes to look up.
        for (const velk::TableRow &row : t.rows)
            if (row && row->find("In") && row->find("In")->as_table().rows.capacity() != 1)
                return false;
        return true;
    };
    for (std::size_t n = 0; n < tables.size(); ++n) {
        SCOPED_TRACE("table " + std::to_string(n));
        const Table &t = host.attributes(ids[n]).find("T")->as_table();
        EXPECT_EQ(t, expected[n]);
        EXPECT_TRUE(tight(t)) << t.rows.capacity() << " rows' room for " << t.rows.size();
        // "U" has three rows and is read right after "T". After the table of 300 rows, room taken
        // from that count would be a hundred times too much, which the check for spare room would
        // show.
        const Table &u = host.attributes(ids[n]).find("U")->as_table();
        EXPECT_EQ(u.rows.size(), 3u);
        EXPECT_TRUE(tight(u)) << u.rows.capacity();
    }
}

TEST(ModelJsonWrite, EmptyModelAndOwnNamesInRows)
{
    // The input is on one line and the output on three: the writer uses its own layout and does
    // not copy the spacing it read.
    EXPECT_EQ(round_trip(R"({"objects": []})"), "{\n  \"objects\": []\n}\n");
    // Only an object's own "name" and "model" are its own: in a row they
    // are attributes like any other, read and written in their place.
    const std::string rows = R"({
  "objects": [
    {
      "name": "r1",
      "model": "m",
      "attributes": {
        "T": [
          {
            "A": 1,
            "name": "row name",
            "model": 7
          }
        ]
      }
    }
  ]
}
)";
    EXPECT_EQ(round_trip(rows), rows);
    velk::Host local;
    const std::vector<velk::ObjectId> ids = mj::load_model(rows, local);
    // The path goes through the row, so it must find the row's own "name". The object's name,
    // checked last, has to be r1 still.
    EXPECT_EQ(*local.lookup(ids[0], "T [0].name"), Value::text("row name"));
    EXPECT_EQ(*local.lookup(ids[0], "T [0].model"), Value::integer(7));
    EXPECT_EQ(local.name(ids[0]), "r1");
}

// Reals are written in their shortest form, laid out as the JSON library
// that wrote the files before lays them out; where that library wrote more
// digits than needed (about one value in a thousand), the shorter form.
TEST(ModelJsonWrite, RealsAreWrittenInTheirShortestForm)
{
    // The fixed seed gives the same stream of numbers in each run, so a value that fails can be
    // met again.
    std::mt19937_64 random(12345);
    // Hand-picked edges: both zeros, the magnitudes around 1e15 to 1e17 and 0.0001 to 0.00001
    // where the layout may turn to an exponent, the smallest positive double 5e-324 and the
    // largest finite one.
    std::vector<double> values = {0.0, -0.0, 1.0, 30.0, 0.1, 1e15, 1e16, 1e17, 123456789012345.0,
                                  1234567890123456.0, 0.0001, 0.00001, 1e-5, 5e-324, 1.7976931348623157e308,
                                  -2.5, 1e21, 1e-7, 100.0, 0.001};
    for (int i = 0; i < 20000; ++i) {
        // Random bits cover the whole range of exponents, which random decimals would not. memcpy
        // reads them as a double without breaking the language's aliasing rules, and infinities
        // and NaNs are dropped, as JSON has no form for them.
        std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        // Besides the random bits, a number of at most six digits divided by a power of ten from 1
        // to 1e11. These are short decimals such as 0.04828, the kind that people write in files.
        values.push_back(static_cast<double>(random() % 1000000) / std::pow(10.0, static_cast<int>(random() % 12)));
    }
    int shorter = 0;
    for (const double d : values) {
        const std::string mine = igrp::json_text::real_text(d), theirs = nlohmann::json(d).dump();
        // Reading the text back must give the very same double. This is the check on correctness,
        // while the comparison with the JSON library below is about the form.
        ASSERT_EQ(std::strtod(mine.c_str(), nullptr), d) << mine;
        ASSERT_EQ(std::signbit(std::strtod(mine.c_str(), nullptr)), std::signbit(d)) << mine;  // -0.0 too
        if (mine == theirs)
            continue;
        // Where the two texts differ, ours may not be longer, and both must have an exponent or
        // both must lack one. A difference in digits is accepted in this way, a difference in
        // layout is not.
        ++shorter;
        ASSERT_LE(mine.size(), theirs.size()) << mine << " " << theirs;
        ASSERT_EQ(mine.find('e') == std::string::npos, theirs.find('e') == std::string::npos) << mine << " " << theirs;
    }
    // The count of differing texts is kept below one in a hundred. Were the layouts to drift apart
    // in general, the checks on single values could still pass, but this one would not.
    EXPECT_LT(shorter, static_cast<int>(values.size()) / 100);
    // A negative zero read is written back with its sign.
    const std::string zero = round_trip(R"({"objects": [{"name": "r", "model": "m", "attributes": {"Z": -0.0}}]})");
    EXPECT_NE(zero.find("\"Z\": -0.0\n"), std::string::npos) << zero;
    EXPECT_EQ(igrp::json_text::real_text(0.04828), "0.04828");
}

// A generated model of a few megabytes, every value form in it, reads back
// to the same model and writes back to the same bytes.
TEST(ModelJsonRoundTrip, GeneratedModelOfSomeMegabytes)
{
    // A fixed seed, as in the test of reals. pick(n) gives a number from 0 to n - 1 and needs n
    // above zero.
    std::mt19937 random(7);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const char *const texts[] = {"", "plain", "tab\there", "quote \" and \\", "\x01\x1f", "é ∑ 😀",
                                 "Route Map / Route Policy", "long text that does not fit in a small string"};
    // The function calls itself for the values in a table's rows, which a plain lambda held in
    // auto cannot do by name, hence std::function.
    std::function<Value(int)> value = [&](int depth) -> Value {
        // Cases 6 and 7 both fall to the table branch, so up to depth 3 a value is a table two
        // times in eight. From depth 4 on pick(6) cannot reach that branch, and this ends the
        // recursion.
        switch (pick(depth > 3 ? 6 : 8)) {
        case 0: return Value::integer(static_cast<int>(random()));
        // A random 32-bit number scaled by a power of two between -40 and 39 gives reals of very
        // different sizes that doubles hold exactly.
        case 1: return Value::real(std::ldexp(static_cast<double>(random()), pick(80) - 40));
        case 2: return Value::text(texts[pick(8)]);
        case 3: return Value::symbol(texts[pick(8)]);
        case 4: return Value::integer(-pick(100));
        case 5: return Value::real(pick(1000) / 8.0);
        default: {
            // About one table in three gets a kind from -100 to 99, the others the default, so
            // both written forms occur.
            Table t(pick(3) == 0 ? pick(200) - 100 : Table::default_kind);
            for (int r = pick(6); r > 0; --r) {
                if (pick(8) == 0) {
                    t.add_missing();
                    continue;
                }
                Row row;
                // Counting a down puts a different number in each name of the row, and no text in
                // the list begins with a digit, so two names cannot coincide. A repeated key would
                // be refused when the text is loaded again.
                for (int a = pick(7); a > 0; --a)
                    row.set("A" + std::to_string(a) + texts[pick(8)], value(depth + 1));
                t.add(std::move(row));
            }
            return Value::table(std::move(t));
        }
        }
    };
    velk::Host host;
    std::vector<velk::ObjectId> ids;
    std::size_t size = 0;
    // The size is measured after objects 0, 64, 128 and so on, because measuring means writing the
    // whole model. The loop therefore stops at the first of these points where the text has
    // reached three million bytes.
    for (int i = 0; size < 3'000'000; ++i) {
        ids.push_back(host.add_object("r" + std::to_string(i), i % 2 ? "igrp_router" : "other"));
        for (int a = 0; a < 12; ++a)
            host.attributes(ids.back()).set("Attribute " + std::to_string(a), value(0));
        if (i % 64 == 0)
            size = mj::write_model(host, ids).size();
    }
    const std::string text = mj::write_model(host, ids);
    velk::Host again;
    const std::vector<velk::ObjectId> read = mj::load_model(text, again);
    // An ASSERT, as the loop below uses one index for both lists.
    ASSERT_EQ(read.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i)
        ASSERT_EQ(again.attributes(read[i]), host.attributes(ids[i])) << i;
    // Equal values are not enough: the second writing must also give the same bytes, which covers
    // the order of attributes and the form of numbers.
    EXPECT_EQ(mj::write_model(again, read), text);
    // Written through a sink: the same bytes, in pieces of about a
    // megabyte, never the whole at once.
    std::vector<std::string> pieces;
    // Each piece is copied into a string of its own, so nothing here depends on the view once the
    // sink has returned.
    mj::write_model(host, ids, [&](std::string_view piece) { pieces.emplace_back(piece); });
    // More than two pieces for a text of at least three million bytes shows that the writer hands
    // over its output as it goes. The bound on each piece, 2 MB, leaves room for a piece to run
    // past one megabyte.
    ASSERT_GT(pieces.size(), 2u);
    std::string joined;
    for (const std::string &piece : pieces) {
        EXPECT_LE(piece.size(), std::size_t(1) << 21);
        joined += piece;
    }
    // Not EXPECT_EQ: a difference of megabytes would be shown in full.
    EXPECT_TRUE(joined == text) << joined.size() << " bytes, not " << text.size();
}

// One host per thread, each loading and writing at once.
TEST(ModelJsonThreads, LoadOnSeveralThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // The threads count their successes in an atomic, and the one assertion is made after they
    // have been joined. Four threads with 20 rounds each must reach 80, so a single wrong round
    // shows.
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                velk::Host local;
                const std::vector<velk::ObjectId> ids = mj::load_model(every_form, local);
                if (mj::write_model(local, ids) == every_form)
                    ++same;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(same.load(), 80);
}

// --- reading files ------------------------------------------------------------

class ModelFile : public tooltest::ScratchTest {
protected:
    // The name is passed to the scratch fixture, whose dir is where the tests put their FIFO and
    // their model file.
    ModelFile() : ScratchTest("model-file") {}
    void SetUp() override
    {
        // A fatal failure in the base SetUp returns from that function alone. The macro makes this
        // one return too, so the rest does not run without a scratch directory.
        ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp());
        // feed() goes on writing after the reader has closed the FIFO. By default that raises
        // SIGPIPE and ends the whole test program. With the signal ignored, write returns -1 and
        // the loop can stop.
        std::signal(SIGPIPE, SIG_IGN);
    }

    // Feeds a FIFO from a thread with up to total bytes of fill after
    // head, and reads it with read_model_file; how much the writer could
    // write before the reader stopped.
    std::size_t feed(const std::string &head, char fill, std::size_t total, std::size_t limit, std::string &error)
    {
        // The path is the same for each call within a test, so a test that calls feed() twice must
        // remove the FIFO in between, or mkfifo fails.
        const std::string fifo = dir + "/fifo";
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::size_t written = 0;
        std::thread writer([&] {
            // Opening a FIFO for writing waits until someone opens it for reading, which is why
            // this happens on a thread of its own while the caller goes on to read.
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd < 0)
                return;
            std::string block(1 << 16, fill);
            // The head replaces as many bytes of fill at the front, so the block stays at 64 KB as
            // long as the head is no longer than that.
            block.replace(0, head.size(), head);
            while (written < total) {
                const ssize_t n = write(fd, block.data(), block.size());
                // This is how the writer learns that the reader has stopped: the write fails once
                // no reader is left. What it has written by then includes bytes that were still in
                // the pipe, so the count is an upper bound on what was read.
                if (n <= 0)
                    break;
                written += static_cast<std::size_t>(n);
                // From the second block on there is just fill, as the head belongs at the start of
                // the stream alone.
                block.assign(1 << 16, fill);
            }
            // Closing the write end gives the reader its end of file in case it reads all that is
            // offered.
            close(fd);
        });
        try {
            mj::read_model_file(fifo, limit);
        } catch (const mj::BadInput &e) {
            // error is set only when the read is refused. If the file is read without complaint,
            // it keeps what the caller had in it.
            error = e.describe();
        }
        // The writer must have ended before written is read, since it is a plain variable shared
        // with that thread, and before the locals it refers to go out of scope.
        writer.join();
        return written;
    }
};

TEST_F(ModelFile, TextThatIsPlainlyNotJsonIsRefusedWithoutReadingItAll)
{
    // Of 256 MB offered, less than 16 MB may be taken. The wide gap leaves room for the reader's
    // blocks and the pipe's own buffer while still telling an early refusal from a full read.
    constexpr std::size_t offered = std::size_t(256) << 20;
    std::string error;
    EXPECT_LT(feed("", '\0', offered, mj::default_stream_limit, error), std::size_t(16) << 20);
    EXPECT_EQ(error, "$: not JSON text: a NUL byte at line 1, column 1 (byte 0)");
    // The next feed() makes a FIFO at the same path, and clearing error keeps the first message
    // from standing in for the second.
    std::filesystem::remove(dir + "/fifo");
    error.clear();
    EXPECT_LT(feed("  \n\x7f", ' ', offered, mj::default_stream_limit, error), std::size_t(16) << 20);
    EXPECT_EQ(error, "$: not JSON text: it begins with '\\x7f' at line 2, column 1 (byte 3)");
}

// The wide encodings are told by the first four bytes, waited for when a
// stream delivers fewer at first (a packet socket gives one read per
// packet), or by the whole of a shorter text; a stream of three bytes
// cannot be UTF-16.
TEST_F(ModelFile, WideEncodingsAreToldByTheFirstFourBytesOrTheWholeText)
{
    struct Case {
        // Each string is sent as one packet. Those with NUL bytes are given with their length,
        // because a literal would otherwise end at its first NUL.
        std::vector<std::string> packets;
        const char *error;
    };
    const Case cases[] = {
        {{std::string("\0", 1), "{", std::string("\0", 1), "}"}, "$: UTF-16 text; save it as UTF-8"},
        {{"{", std::string("\0\0", 2), std::string("\0", 1)}, "$: UTF-32 text; save it as UTF-8"},
        {{"[", std::string("\0", 1), "]"}, "$: not JSON text: a NUL byte at line 1, column 2 (byte 1)"},
        {{"1", std::string("\0", 1)}, "$: UTF-16 text; save it as UTF-8"},
    };
    for (const Case &c : cases) {
        int fds[2];
        // A socket of this type keeps the bounds of its packets, so a read returns no more than
        // one of them. A pipe could join the small writes into one read and the waiting would go
        // untested.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
        for (const std::string &p : c.packets)
            ASSERT_EQ(write(fds[1], p.data(), p.size()), static_cast<ssize_t>(p.size()));
        // Closing the sending end marks the end of the stream after the packets already queued.
        // For the texts of two and three bytes this is how the reader learns that no fourth byte
        // will come.
        close(fds[1]);
        // A starting value that no message equals: if nothing is thrown, the comparison fails and
        // shows the word "read".
        std::string error = "read";
        try {
            mj::read_model_fd(fds[0], 1 << 20);
        } catch (const mj::BadInput &e) {
            error = e.describe();
        }
        close(fds[0]);
        EXPECT_EQ(error, c.error) << c.packets.size();
    }
}

TEST_F(ModelFile, StreamsAreReadUpToTheLimit)
{
    std::string error;
    // The stream begins with a bracket, which can begin a JSON value, so it is not refused as
    // plainly something else. What ends the read is the limit of 1 << 20, or 1048576 bytes, well
    // before the 8 MB are through.
    const std::size_t written = feed("[", '[', std::size_t(8) << 20, 1 << 20, error);
    EXPECT_EQ(error, "$: more than 1048576 bytes from a pipe or device, the limit for them");
    EXPECT_LT(written, std::size_t(8) << 20);
    // A regular file is read whole, and a NUL in it is found too.
    const std::string file = dir + "/model.json";
    // The temporary stream is closed at the end of this statement, so the file is complete when it
    // is read. The object text takes 15 bytes and the blanks 3 times 1048576, which puts the NUL
    // at byte 3145743, column 3145744.
    std::ofstream(file) << R"({"objects": []})" << std::string(3 << 20, ' ') << '\0';
    try {
        // The limit passed is a third of the file's size, yet the error expected is the NUL at the
        // very end: the limit holds for pipes and devices, not for a regular file.
        mj::read_model_file(file, 1 << 20);
        ADD_FAILURE() << "read";
    } catch (const mj::BadInput &e) {
        EXPECT_NE(std::string(e.what()).find("a NUL byte at line 1, column 3145744 (byte 3145743)"),
                  std::string::npos)
            << e.what();
    }
    std::ofstream(file, std::ios::trunc) << every_form;
    velk::Host local;
    EXPECT_EQ(mj::write_model(local, mj::load_model(mj::read_model_file(file), local)), every_form);
    // A file that cannot be opened is reported as InputError, while text that is read and refused
    // is BadInput in the tests above.
    EXPECT_THROW(mj::read_model_file(dir + "/absent"), mj::InputError);
}

TEST(ModelJsonPath, KeysThatAreNotIdentifiersAreQuoted)
{
    // A key is joined with a dot when it has the form of an identifier: a letter or underscore,
    // then letters, digits or underscores. "1a" begins with a digit and is therefore put in
    // brackets and quotes, as are the empty key and keys with blanks.
    EXPECT_EQ(igrp::json_text::path_key("objects"), ".objects");
    EXPECT_EQ(igrp::json_text::path_key("_a1"), "._a1");
    EXPECT_EQ(igrp::json_text::path_key("1a"), "[\"1a\"]");
    EXPECT_EQ(igrp::json_text::path_key(""), "[\"\"]");
    EXPECT_EQ(igrp::json_text::path_key("Route Map / Route Policy"), "[\"Route Map / Route Policy\"]");
    EXPECT_EQ(igrp::json_text::path_key("say \"hi\""), "[\"say \\\"hi\\\"\"]");
    EXPECT_EQ(igrp::json_text::path_index(12), "[12]");
}

TEST(ModelJsonQuote, EscapesWhatJsonNeedsAndReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(igrp::json_text::quote("plain é ∑ 😀"), "\"plain é ∑ 😀\"");
    EXPECT_EQ(igrp::json_text::quote("\"\\\b\f\n\r\t\x01\x1f\x7f"), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
    // A lone continuation byte, a sequence cut short (as a text cut at a
    // buffer's size can be), an overlong form and a surrogate.
    const std::string fffd = "\xef\xbf\xbd";
    // The literal is split in two because b is a hexadecimal digit: written together, \x80b would
    // be read as one escape.
    EXPECT_EQ(igrp::json_text::quote("a\x80" "b"), "\"a" + fffd + "b\"");
    // Each byte that belongs to no valid sequence gets a replacement character of its own, so the
    // two bytes left of a cut ∑ give two. The overlong form below also gives two, and the
    // surrogate three.
    EXPECT_EQ(igrp::json_text::quote("cut \xe2\x88"), "\"cut " + fffd + fffd + "\"");
    EXPECT_EQ(igrp::json_text::quote("\xc0\xaf"), "\"" + fffd + fffd + "\"");
    EXPECT_EQ(igrp::json_text::quote("\xed\xa0\x80"), "\"" + fffd + fffd + fffd + "\"");
    EXPECT_EQ(igrp::json_text::real_text(30.0), "30.0");
    EXPECT_EQ(igrp::json_text::real_text(-0.125), "-0.125");
    // The writer's own quoting, which passes printable ASCII through as
    // it is: the same wherever in a text the byte is.
    for (const std::string odd : {"\x80", "\"", "\\", "\x01", "\xc3\xa9"}) {
        // What the writer is expected to make of each byte or character: a replacement for the
        // lone 80, an escape for 01, é unchanged, and a backslash in front of the quote and the
        // backslash.
        const std::string shown = odd == "\x80"       ? fffd
                                  : odd == "\x01"     ? "\\u0001"
                                  : odd == "\xc3\xa9" ? odd
                                                      : "\\" + odd;
        // The odd byte is tried behind 0 to 19 plain characters, with ten more after it, so both
        // the plain run before it and the run that follows must come out whole.
        for (std::size_t at = 0; at < 20; ++at) {
            velk::Host host;
            const std::vector<velk::ObjectId> ids{host.add_object("r", "m")};
            host.attributes(ids[0]).set("t", Value::text(std::string(at, 'a') + odd + "0123456789"));
            EXPECT_NE(mj::write_model(host, ids).find("\"t\": \"" + std::string(at, 'a') + shown + "0123456789\""),
                      std::string::npos) << at << " " << odd;
        }
    }
}

// --- the change summary ------------------------------------------------------

// The lines append_lines writes, one change each; in colour each line is
// painted as term::paint paints it, in the colour of its kind.
std::vector<std::string> summary(const Row &before, const Row &after)
{
    // The text already in the string is there to show that append_lines adds to it and does not
    // replace it. It is seven characters long, which is where the split into lines begins.
    std::string appended = "before ", in_colour;
    md::Presentation plain_lines;
    plain_lines.attribute_name = igrp::term::append_attribute_name;
    const std::size_t n = md::append_lines(appended, before, after, plain_lines);
    EXPECT_EQ(appended.rfind("before ", 0), 0u);
    std::vector<std::string> lines;
    for (std::size_t at = 7, end; at < appended.size(); at = end + 1) {
        end = appended.find('\n', at);
        EXPECT_NE(end, std::string::npos) << "a line without its newline: " << appended.substr(at);
        if (end == std::string::npos)
            break;
        lines.push_back(appended.substr(at, end - at));
    }
    // The returned count must match the lines found. A name or value that let a bare newline
    // through would give more lines than changes.
    EXPECT_EQ(n, lines.size());
    std::string painted;
    for (const std::string &line : lines) {
        // The style is worked out from the first word of the line. "removed" is what is left when
        // the other two do not match, so the check below makes sure that the line really begins
        // with one of the three.
        const igrp::term::Style style = line.rfind("  added    ", 0) == 0     ? igrp::term::Style::added
                                        : line.rfind("  changed  ", 0) == 0 ? igrp::term::Style::changed
                                                                            : igrp::term::Style::removed;
        EXPECT_TRUE(line.rfind("  added    ", 0) == 0 || line.rfind("  changed  ", 0) == 0 ||
                    line.rfind("  removed  ", 0) == 0)
            << line;
        painted += igrp::term::paint(style, line, true) + "\n";
    }
    // The same names and lines, now with the colour sequences set. The result must equal the plain
    // lines painted one by one, with the newline outside the paint.
    md::Presentation coloured = plain_lines;
    coloured.added = igrp::term::sgr(igrp::term::Style::added);
    coloured.changed = igrp::term::sgr(igrp::term::Style::changed);
    coloured.removed = igrp::term::sgr(igrp::term::Style::removed);
    coloured.end = igrp::term::sgr_reset;
    EXPECT_EQ(md::append_lines(in_colour, before, after, coloured), n);
    EXPECT_EQ(in_colour, painted);
    return lines;
}

TEST(ModelDiff, ListsEachChangedPathInTheOrderOfTheNewAttributes)
{
    const Row before = Row()
                           .with("a", Value::integer(1))
                           .with("b", Value::text("x"))
                           .with("c", Value::symbol("Disabled"))
                           .with("t", Value::table(Table()
                                                       .add(Row().with("v", Value::integer(1)))
                                                       .add(Row().with("v", Value::integer(2)))))
                           .with("gone", Value::integer(5))
                           .with("k", Value::table(Table()))
                           .with("same", Value::real(2.5))
                           .with("ty", Value::integer(30))
                           .with("m", Value::table(Table().add_missing().add(Row().with("q", Value::integer(1)))));
    const Row after = Row()
                          .with("a", Value::integer(2))
                          .with("b", Value::text("x"))
                          .with("c", Value::symbol("Enabled"))
                          .with("t", Value::table(Table().add(
                                         Row().with("v", Value::integer(1)).with("w", Value::text("new")))))
                          .with("same", Value::real(2.5))
                          .with("ty", Value::symbol("30"))
                          .with("m", Value::table(Table().add(Row().with("q", Value::integer(1))).add_missing()))
                          .with("added", Value::table(Table(0).add(Row())))
                          .with("k", Value::table(Table(0)));
    // The order follows the new attributes, so "added" comes before "k", and attributes that are
    // gone come last although "gone" stood in the middle before. Values that read alike, such as
    // 30 and 30, are shown with their types. A table is compared row by row, and one whose kind
    // changed is given as a whole.
    const std::vector<std::string> want = {
        "  changed  a: 1 -> 2",
        "  changed  c: Disabled -> Enabled",
        "  added    t [0].w: \"new\"",
        "  removed  t [1]: row of 1 attribute",
        "  changed  ty: 30 (integer) -> 30 (symbol)",
        "  changed  m [0]: missing row -> row of 1 attribute",
        "  changed  m [1]: row of 1 attribute -> missing row",
        "  added    added: table (kind 0) of 1 row",
        "  changed  k: table of 0 rows -> table (kind 0) of 0 rows",
        "  removed  gone: 5",
    };
    EXPECT_EQ(summary(before, after), want);
    std::string none;
    // Comparing a row with itself must give no lines, a count of 0 and an untouched string.
    EXPECT_EQ(md::append_lines(none, after, after, {}), 0u);
    EXPECT_EQ(none, "");
}

// Rows appended to a table, a row's attribute removed, and names holding
// control characters, which are shown escaped (as term::attribute_name
// shows them) and never reach the terminal bare.
TEST(ModelDiff, AppendedRowsRemovedRowAttributesAndControlCharacters)
{
    const Row before = Row()
                           .with("t", Value::table(Table().add(Row().with("v", Value::integer(1)).with("w", Value::integer(2)))))
                           .with("k", Value::table(Table(0)))
                           .with("bell\a", Value::integer(1))
                           .with("gone\x1b[2J", Value::integer(1));
    const Row after = Row()
                          .with("t", Value::table(Table()
                                                      .add(Row().with("v", Value::integer(1)))
                                                      .add(Row().with("v", Value::integer(2)))
                                                      .add_missing()))
                          .with("k", Value::table(Table(0).add(Row().with("x\ny", Value::text("a\tb")))))
                          .with("bell\a", Value::integer(2))
                          .with("new\x7f", Value::symbol("s\r"));
    // Within "t" the lines go row by row, first the attribute lost from row 0 and then the two
    // appended rows. An appended row is summed up by its number of attributes, so the newline in
    // the name "x\ny" does not appear. A symbol with a control character is shown in its JSON
    // form.
    const std::vector<std::string> want = {
        "  removed  t [0].w: 2",
        "  added    t [1]: row of 1 attribute",
        "  added    t [2]: missing row",
        "  added    k [0]: row of 1 attribute",
        "  changed  " + igrp::term::attribute_name("bell\a") + ": 1 -> 2",
        "  added    " + igrp::term::attribute_name("new\x7f") + ": {\"symbol\": \"s\\r\"}",
        "  removed  " + igrp::term::attribute_name("gone\x1b[2J") + ": 1",
    };
    EXPECT_EQ(summary(before, after), want);
    // The cast to unsigned char matters for UTF-8: where char is signed, its bytes from 80 up are
    // negative and would fail the comparison with 0x20.
    for (const std::string &line : summary(before, after))
        for (const char c : line)
            EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) << line;
}

// The lines made from the host's journal are those of a copy of the object
// taken before the writes, compared with the object after them: the same
// lines in the same order, the same paths and whether it differs, for
// writes that set, create, set an equal value, reach into nested rows,
// replace a table written into before (whose old rows the journal's later
// entry holds with the earlier writes in them), among them the one the
// write just before went through, remove rows, write into a created
// table, come out of the attributes' order (rows 10 and 2 among them), or
// reach only another object.  One scratch serves every case, in turn with
// two presentations that spell names differently.
TEST(ModelDiff, JournalGivesTheLinesOfACopyFromBefore)
{
    // The writes of a case are a plain function pointer, which a lambda can become only without
    // captures. What a case needs is therefore passed in as the two handles.
    struct Case {
        const char *what;
        void (*writes)(Zel_Obj obj, Zel_Obj other);
    };
    const Case cases[] = {
        {"set, equal, created",
         [](Zel_Obj obj, Zel_Obj) {
             Zel_Obj_Attr_Set(obj, "a", "2");
             Zel_Obj_Attr_Symbol_Set(obj, "c", "Disabled");
             Zel_Obj_Attr_Set(obj, "new", "v");
         }},
        {"only equal values",
         [](Zel_Obj obj, Zel_Obj) {
             Zel_Obj_Attr_Set(obj, "a", "1");
             Zel_Obj_Attr_Set(obj, "t.v", "1");
         }},
        {"nested rows",
         [](Zel_Obj obj, Zel_Obj) {
             Zel_Obj_Attr_Set(obj, "t [1].v", "9");
             Zel_Obj_Attr_Set(obj, "n.inner.x", "2");
             Zel_Obj_Attr_Set(obj, "n [0].y", "new");
             Zel_Obj_Attr_Set(obj, "t [1].v", "8");
         }},
        {"a table written over rows written before",
         [](Zel_Obj obj, Zel_Obj) {
             // The rows are changed one at a time, then the table is fetched, edited and written
             // back whole. The summary must still start from the values before the first write: t
             // [1].v was 2, not the 9 that the table held when it was replaced.
             Zel_Obj_Attr_Set(obj, "t [1].v", "9");
             Zel_Obj_Attr_Set(obj, "t [0].w", "created");
             Zel_Obj_Attr_Set(obj, "n.inner.x", "2");
             Zel_Obj t{}, n{};
             Zel_Obj_Attr_Get(obj, "t", &t);
             Zel_Obj_Attr_Set(Zel_Topo_Child_Get(t, 31, 1), "v", "3");
             Zel_Obj_Attr_Set(obj, "t", &t);
             Zel_Obj_Attr_Get(obj, "n", &n);
             Zel_Obj_Attr_Set(obj, "n", &n);  // holds x 2 as it is now
             Zel_Obj_Destroy(t);
             Zel_Obj_Destroy(n);
         }},
        {"a table written over the place written just before",
         [](Zel_Obj obj, Zel_Obj) {
             // The place written first lies inside the table that the next write replaces, so
             // anything remembered about that place from the first write no longer holds for the
             // second.
             Zel_Obj_Attr_Set(obj, "n.inner.x", "2");
             Zel_Obj one{};
             Zel_Obj_Attr_Get(obj, "one", &one);
             Zel_Obj_Attr_Set(obj, "n.inner", &one);
             Zel_Obj_Destroy(one);
         }},
        {"rows removed, a created table written into",
         [](Zel_Obj obj, Zel_Obj) {
             Zel_Obj one{};
             Zel_Obj_Attr_Get(obj, "one", &one);
             // "t" had two rows and "one" has a single row, so row 1 of "t" goes. The attribute
             // "copy" did not exist before: it has to appear as one added line, and the later
             // write into its first row must not give a line of its own.
             Zel_Obj_Attr_Set(obj, "t", &one);
             Zel_Obj_Attr_Set(obj, "t [0].a", "in a row written");
             Zel_Obj_Attr_Set_From_Obj_Attr(obj, "copy", obj, "n");
             Zel_Obj_Attr_Set(obj, "copy [0].y", "5");
             Zel_Obj_Destroy(one);
         }},
        {"out of the attributes' order",
         [](Zel_Obj obj, Zel_Obj) {
             // The lines have to come out as a, c, t, w, whatever the order of the writes. Rows
             // have to be ordered by number: compared as text, w [10] would come before w [2]. t
             // [1].v is written twice and must give one line, from its first value to its last.
             Zel_Obj_Attr_Set(obj, "c", "Enabled");
             Zel_Obj_Attr_Set(obj, "w [10].v", "ten");
             Zel_Obj_Attr_Set(obj, "t [1].v", "9");
             Zel_Obj_Attr_Set(obj, "w [2].u", "two");
             Zel_Obj_Attr_Set(obj, "a", "2");
             Zel_Obj_Attr_Set(obj, "w [2].v", "two");
             Zel_Obj_Attr_Set(obj, "t [0].v", "8");
             Zel_Obj_Attr_Set(obj, "w [11].v", "eleven");
             Zel_Obj_Attr_Set(obj, "t [1].v", "7");
             Zel_Obj_Attr_Set(obj, "w [9].v", "nine");
         }},
        {"more places than the index first holds, an early one written again",
         [](Zel_Obj obj, Zel_Obj) {
             // With "c", forty rows of "w" in falling order and "a", 42 different places are
             // written. "c" ends as the symbol it was at the start, so the second write has to be
             // matched with the first one, 40 places earlier, and leave no line.
             Zel_Obj_Attr_Set(obj, "c", "Enabled");
             for (int k = 39; k >= 0; --k)
                 Zel_Obj_Attr_Set(obj, ("w [" + std::to_string(k) + "].u").c_str(), "new");
             Zel_Obj_Attr_Symbol_Set(obj, "c", "Disabled");
             Zel_Obj_Attr_Set(obj, "a", "2");
         }},
        {"another object only",
         [](Zel_Obj, Zel_Obj other) { Zel_Obj_Attr_Set(other, "a", "7"); }},
    };
    // One scratch for all cases, so anything that it keeps from an earlier host, journal or way of
    // spelling names would show up as a wrong line.
    md::Scratch shared;
    bool angled = false;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        velk::Host host;
        const velk::ObjectId id = host.add_object("r", "m"), other = host.add_object("o", "m");
        // Both objects get equal attributes, and in this order: a, c, t, n, one, w. The order
        // counts, since the lines of the summary follow it.
        for (const velk::ObjectId each : {id, other}) {
            Row &a = host.attributes(each);
            a.set("a", Value::integer(1));
            a.set("c", Value::symbol("Disabled"));
            a.set("t", Value::table(Table()
                                        .add(Row().with("v", Value::integer(1)))
                                        .add(Row().with("v", Value::integer(2)))));
            a.set("n", Value::table(Table().add(
                           Row().with("inner", Value::table(Table().add(Row().with("x", Value::integer(1))))))));
            a.set("one", Value::table(Table().add(Row().with("v", Value::integer(1)))));
            Table w;
            for (int i = 0; i < 40; ++i)
                w.add(Row().with("u", Value::integer(i)).with("v", Value::integer(i)));
            a.set("w", Value::table(std::move(w)));
        }
        // A copy and not a reference, taken before the writes, as the comparison needs the old
        // state. The journal is turned on after the attributes have been set up, so that it holds
        // the writes of the case and not the setup.
        const Row before = host.attributes(id);
        host.set_journal(true);
        c.writes(host.handle(id), host.handle(other));
        ASSERT_TRUE(host.ledger().empty());
        const Row &after = host.attributes(id);

        md::Presentation how;
        how.attribute_name = igrp::term::append_attribute_name;
        std::vector<std::string> want_paths, got_paths;
        std::string want, got;
        // One presentation serves both calls, with its paths pointed at a different list before
        // each. Left unchanged, the second call would add its paths to the first list.
        how.paths = &want_paths;
        const std::size_t n = md::append_lines(want, before, after, how);
        how.paths = &got_paths;
        const md::Written w = md::append_written_lines(&got, host.journal(), id, after, how);
        EXPECT_EQ(got, want);
        EXPECT_EQ(w.changes, n);
        EXPECT_EQ(got_paths, want_paths);
        EXPECT_EQ(w.differs, before != after);
        // With no string to write to and an empty presentation, the call still has to answer
        // whether the object differs.
        EXPECT_EQ(md::append_written_lines(nullptr, host.journal(), id, after, {}).differs, before != after);
        // The same lines from the scratch kept across the cases, each
        // presentation after the other.
        for (int twice = 0; twice < 2; ++twice) {
            // The flag is turned twice in each case, so each case begins with the plain spelling
            // and the shared scratch meets the other spelling at each call after the first. Names
            // kept from the call before would be in the wrong form.
            md::Presentation each;
            if (angled)
                each.attribute_name = [](std::string &out, std::string_view name) { ((out += '<') += name) += '>'; };
            else
                each.attribute_name = igrp::term::append_attribute_name;
            angled = !angled;
            std::string from_scratch, fresh;
            md::append_lines(fresh, before, after, each);
            md::append_written_lines(&from_scratch, host.journal(), id, after, each, shared);
            // The flag has already been turned for the next round, so the message negates it to
            // show the value this round used.
            EXPECT_EQ(from_scratch, fresh) << "angled " << !angled;
        }
    }
}

TEST(ModelDiff, RendersValuesSoThatTheyCanBeToldApart)
{
    // A real keeps its fraction and a text its quotes, so 30.0 is not taken for an integer nor a
    // text for a symbol. A symbol is bare when it can be read that way; an empty one or one with a
    // newline is shown in its JSON form. The missing row counts among the table's two rows.
    EXPECT_EQ(md::render(Value::integer(-5)), "-5");
    EXPECT_EQ(md::render(Value::real(30.0)), "30.0");
    EXPECT_EQ(md::render(Value::real(2.5)), "2.5");
    EXPECT_EQ(md::render(Value::text("constant (30.00)")), "\"constant (30.00)\"");
    EXPECT_EQ(md::render(Value::text("a\nb")), "\"a\\nb\"");
    EXPECT_EQ(md::render(Value::symbol("Enabled")), "Enabled");
    EXPECT_EQ(md::render(Value::symbol("")), "{\"symbol\": \"\"}");
    EXPECT_EQ(md::render(Value::symbol("a\nb")), "{\"symbol\": \"a\\nb\"}");
    EXPECT_EQ(md::render(Value::table(Table().add(Row()).add_missing())), "table of 2 rows");
}

}  // namespace
