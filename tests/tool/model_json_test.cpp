// The model file library: loading with exact JSON paths for refused
// values, writing back unchanged, and the change summary.
#include "host_fixture.hpp"
#include "model_diff.hpp"
#include "model_json.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace mj = igrp::model_json;
namespace md = igrp::model_diff;
using velk::Row;
using velk::Table;
using velk::Value;

// A file that cannot be opened gives an empty text here, not an error, so a caller has to check
// for emptiness itself, as the example test does.
std::string read(const std::string &path)
{
    // Binary mode keeps line ends as they are on disk; the byte-for-byte comparison relies on
    // that.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Loads into a host of its own that is gone on return, so a test can load the same text into the
// fixture's host afterwards without two objects of one name meeting. The ids returned by
// load_model say which objects are written and in what order. A BadInput from the load passes
// through to the caller.
std::string round_trip(const std::string &text)
{
    velk::Host host;
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host);
    return mj::write_model(host, ids);
}

// GoogleTest makes a new fixture object for each TEST_F, so several tests can load an object named
// "r1" without a clash.
class ModelJson : public HostTest {};

// Every example file is in the tool's own layout, so loading one and
// writing it back gives the same bytes.
TEST_F(ModelJson, ExampleFilesRoundTripByteForByte)
{
    for (const char *example : {"route-policy", "regroup", "ospf-tags"})
        for (const char *file : {"before.json", "after.json"}) {
            const std::string path = std::string(IGRP_EXAMPLES_DIR) + "/" + example + "/" + file;
            // The six files share the same check lines, so the trace is what tells a failure which
            // file it belongs to.
            SCOPED_TRACE(path);
            const std::string text = read(path);
            // An unreadable file arrives as an empty text, which load_model would refuse as
            // malformed JSON; stopping here shows the real cause.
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
    // This alone would miss a wrong type that is written back in the same form, so the values are
    // also checked in the host below.
    EXPECT_EQ(round_trip(every_form), every_form);

    const std::vector<velk::ObjectId> ids = mj::load_model(every_form, host);
    ASSERT_EQ(ids.size(), 2u);
    const velk::ObjectId r1 = ids[0];
    const std::vector<Row::Item> &items = host.attributes(r1).items();
    // The name and the model stand in the same list as the file's attributes, at positions 0 and
    // 1, and "Low", the first attribute of the file, follows at 2. This is fatal because the lines
    // below index up to 2.
    ASSERT_GE(items.size(), 3u);
    EXPECT_EQ(items[0].first, "name");
    EXPECT_EQ(items[0].second, Value::text("r1"));
    EXPECT_EQ(items[1].first, "model");
    EXPECT_EQ(items[2].first, "Low");

    // Written as a subtraction because 2147483648 does not fit a 32-bit int, so its negation would
    // not be an int constant.
    EXPECT_EQ(at(r1, "Low"), Value::integer(-2147483647 - 1));
    // The fraction in the file decides the type: 30.0 has to stay a real and not become the
    // integer 30.
    EXPECT_EQ(at(r1, "Whole Real"), Value::real(30.0));
    EXPECT_EQ(at(r1, "Label"), Value::text("tab\tquote\" slash\\ \x01 \xc3\xa9 \xe2\x88\x91"));
    EXPECT_EQ(at(r1, "Mode"), Value::symbol("Enabled"));
    // A null in the array is a missing row, which is not the same as {}, a row that is there but
    // has no attributes. Both keep their positions.
    EXPECT_EQ(at(r1, "Rows"),
              Value::table(Table().add(Row().with("A", Value::integer(1))).add_missing().add(Row())));
    // Kind 0 is a kind of its own and not the same as having none, hence Table(0) here and Table()
    // for "Rows".
    EXPECT_EQ(at(r1, "OSPF"),
              Value::table(Table(0).add(Row().with("Process Tag", Value::symbol("0"))).add_missing()));
    EXPECT_EQ(at(r1, "Other Kind"), Value::table(Table(-7)));
    // The host's attribute paths put a space before the bracket; the JSON paths of the refusals
    // below do not.
    EXPECT_EQ(at(r1, "Nested [0].Inner [0].Deep"), Value::symbol("x"));
    EXPECT_EQ(host.name(ids[1]), "");
}

// "IGRP Start Time" is read as a real: an integer there is loaded as one
// and so written back with a fraction.
TEST_F(ModelJson, StartTimeWrittenAsIntegerIsLoadedAsReal)
{
    // "N" holds the same number as the start time, to show that the conversion goes by the name
    // and leaves other integers alone. The second start time shows that it also reaches into the
    // rows of tables.
    const std::string text = R"({"objects": [{"name": "r1", "model": "m", "attributes": {
        "IGRP Start Time": 30, "T": [{"IGRP Start Time": -4}], "N": 30}}]})";
    const std::vector<velk::ObjectId> ids = mj::load_model(text, host);
    EXPECT_EQ(at(ids[0], "IGRP Start Time"), Value::real(30.0));
    EXPECT_EQ(at(ids[0], "T [0].IGRP Start Time"), Value::real(-4.0));
    EXPECT_EQ(at(ids[0], "N"), Value::integer(30));
    const std::string out = mj::write_model(host, ids);
    // What follows each number is part of the search: a comma here, because more attributes come
    // after it, and a line end after "N", which is last. So 30.0 cannot pass for the 30 expected
    // of "N".
    EXPECT_NE(out.find("\"IGRP Start Time\": 30.0,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"IGRP Start Time\": -4.0"), std::string::npos) << out;
    EXPECT_NE(out.find("\"N\": 30\n"), std::string::npos) << out;
}

// Tables that the conversions do not read as table values may hold
// anything, even under names that are fixed elsewhere.
TEST_F(ModelJson, FixedTableNamesAreFreeOutsideTheirPlaces)
{
    // Each value here differs in place from one that is refused below: "Timers" directly among the
    // attributes or in the second row of "IGRP Parameters", where a symbol in the first row is
    // refused, and "OSPF" in a "Routing Protocols" that is not inside "Redistribution".
    const std::string text = R"({"objects": [{"name": "r1", "model": "m", "attributes": {
        "Timers": 5,
        "IGRP Parameters": [{"Timers": []}, {"Timers": "not read", "OSPF": 1}],
        "Routing Protocols": [{"OSPF": {"symbol": "Enabled"}}]}}]})";
    EXPECT_NO_THROW(mj::load_model(text, host));
}

// One input that load_model must refuse, with the place and the reason it must give.
struct Refusal {
    const char *what;
    std::string text;
    // The exact path expected, or null where it is too long to write out and the test builds it.
    const char *path;
    const char *message;  // a part of it
};

// The body is a list of "key": value pairs without braces around it. Everything in it therefore
// lies under $.objects[0].attributes, which is how the expected paths in the table begin.
std::string attrs(const std::string &body)
{
    return R"({"objects": [{"name": "r1", "model": "igrp_router", "attributes": {)" + body + "}}]}";
}

// The first row of "Processes" is left empty and the nested tables go in the second, so the
// expected path has Processes[1]: the check must not stop at the first process.
std::string redistribution(const std::string &routing_protocols)
{
    return attrs(R"("IGRP Parameters": [{"Processes": [{}, {"Process Parameters": [{"Redistribution":
        [{"Routing Protocols": [{)" + routing_protocols + "}]}]}]}]}]");
}

// A missing key is reported at the object that lacks it, an unknown or duplicate key at the key
// itself. What the JSON parser refuses is reported at the enclosing value it had reached: 1e400 in
// "R" gives the path of the attributes, whereas 2147483648 in "N", which parses but does not fit
// 32 bits, gives the path of "N". New entries need no order among themselves, as each is loaded
// into its own host.
const Refusal refusals[] = {
    {"top level not an object", "[]", "$", "a model must be an object"},
    {"no objects", "{}", "$", "missing \"objects\""},
    {"objects not an array", R"({"objects": {}})", "$.objects", "must be an array"},
    {"unknown top-level key", R"({"objects": [], "extra": 1})", "$.extra", "unknown key"},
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
     "$.objects[0].attributes.T[0].N", "out of range"},
    {"real beyond double", attrs(R"("R": 1e400)"), "$.objects[0].attributes", "number overflow"},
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
    {"invalid UTF-8", attrs("\"A\": \"\xff\""), "$.objects[0].attributes", "malformed JSON"},
    // Four levels lead to "T"; the 253rd array inside it is one too many.
    {"nested too deep", attrs("\"T\": " + std::string(300, '[') + std::string(300, ']')),
     nullptr, "nested deeper than 256 levels"},
};

TEST_F(ModelJson, RefusesWhatTheFormatDoesNotHaveAndSaysWhere)
{
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.what);
        // A new host for each case, so that nothing a load may have added before it was refused
        // can affect the next one.
        velk::Host local;
        try {
            mj::load_model(r.text, local);
            // Not fatal, so the remaining cases still run. An exception of another type is not
            // caught here and would end the whole test.
            ADD_FAILURE() << "loaded";
        } catch (const mj::BadInput &e) {
            // The nesting case: the top object, "objects", the object and its attributes are
            // levels 1 to 4, and the array that is the value of "T" is level 5. Each [0] goes one
            // level deeper, so 252 of them lead to level 257, the first one beyond 256.
            std::string path = r.path ? r.path : "$.objects[0].attributes.T";
            if (!r.path)
                for (int i = 0; i < 252; ++i)
                    path += "[0]";
            EXPECT_EQ(e.path(), path);
            // The message is matched in part, unlike the path, so its wording around that part may
            // change.
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

// A key of letters, digits and underscores that does not start with a digit follows a dot; others,
// the empty key included, go in brackets as a quoted JSON string.
TEST(ModelJsonPath, KeysThatAreNotIdentifiersAreQuoted)
{
    EXPECT_EQ(mj::path_key("objects"), ".objects");
    EXPECT_EQ(mj::path_key("_a1"), "._a1");
    EXPECT_EQ(mj::path_key("1a"), "[\"1a\"]");
    EXPECT_EQ(mj::path_key(""), "[\"\"]");
    EXPECT_EQ(mj::path_key("Route Map / Route Policy"), "[\"Route Map / Route Policy\"]");
    EXPECT_EQ(mj::path_key("say \"hi\""), "[\"say \\\"hi\\\"\"]");
    EXPECT_EQ(mj::path_index(12), "[12]");
}

TEST(ModelJsonQuote, EscapesWhatJsonNeedsAndReplacesBytesThatAreNotUtf8)
{
    EXPECT_EQ(mj::quote("plain é ∑ 😀"), "\"plain é ∑ 😀\"");
    EXPECT_EQ(mj::quote("\"\\\b\f\n\r\t\x01\x1f\x7f"), "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\"");
    // A lone continuation byte, a sequence cut short (as a text cut at a
    // buffer's size can be), an overlong form and a surrogate.
    const std::string fffd = "\xef\xbf\xbd";
    // The literal is split because b is a hex digit and would otherwise be taken into the \x80
    // escape.
    EXPECT_EQ(mj::quote("a\x80" "b"), "\"a" + fffd + "b\"");
    // Each bad byte gets its own replacement character: two for the first two bytes of a
    // three-byte sequence, two for the overlong form and three for the surrogate.
    EXPECT_EQ(mj::quote("cut \xe2\x88"), "\"cut " + fffd + fffd + "\"");
    EXPECT_EQ(mj::quote("\xc0\xaf"), "\"" + fffd + fffd + "\"");
    EXPECT_EQ(mj::quote("\xed\xa0\x80"), "\"" + fffd + fffd + fffd + "\"");
    // A whole real keeps its ".0"; without it the text would be read back as an integer.
    EXPECT_EQ(mj::real_text(30.0), "30.0");
    EXPECT_EQ(mj::real_text(-0.125), "-0.125");
}

// --- the change summary ------------------------------------------------------

std::vector<std::string> summary(const Row &before, const Row &after)
{
    // The lines keep the order diff gives, so comparing them checks the order too.
    std::vector<std::string> lines;
    for (const md::Change &c : md::diff(before, after))
        lines.push_back(md::format(c));
    return lines;
}

TEST(ModelDiff, ListsEachChangedPathInTheOrderOfTheNewAttributes)
{
    // The attributes stand in another order than in the new row: "k" comes before "same" here and
    // last there, which shows which of the two orders the summary follows.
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
    // Rows are compared by position, so the two rows of "m" that changed places give two changes
    // and not a move. In "t", row 0 is compared attribute by attribute and row 1 is removed whole.
    // The types are added for "ty" because both values would read 30. "b" and "same" are equal and
    // give no line, and "gone", absent from the new attributes, comes last.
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
    EXPECT_TRUE(md::diff(after, after).empty());
}

TEST(ModelDiff, RendersValuesSoThatTheyCanBeToldApart)
{
    EXPECT_EQ(md::render(Value::integer(-5)), "-5");
    EXPECT_EQ(md::render(Value::real(30.0)), "30.0");
    EXPECT_EQ(md::render(Value::real(2.5)), "2.5");
    EXPECT_EQ(md::render(Value::text("constant (30.00)")), "\"constant (30.00)\"");
    EXPECT_EQ(md::render(Value::text("a\nb")), "\"a\\nb\"");
    EXPECT_EQ(md::render(Value::symbol("Enabled")), "Enabled");
    // A symbol normally appears bare, but an empty one would show as nothing and one with a line
    // end would split the summary's line, so both take their JSON form.
    EXPECT_EQ(md::render(Value::symbol("")), "{\"symbol\": \"\"}");
    EXPECT_EQ(md::render(Value::symbol("a\nb")), "{\"symbol\": \"a\\nb\"}");
    // The missing row counts as a row.
    EXPECT_EQ(md::render(Value::table(Table().add(Row()).add_missing())), "table of 2 rows");
}

}  // namespace
