// SPDX-License-Identifier: MIT
// params_regroup_test.cpp - igrp_params_convert_70_to_80: the eight
// separate 7.0 attributes copied into "IGRP Parameters", the warnings for
// those the source lacks, and the ownership of every table value it reads.
#include "host_fixture.hpp"
#include "igrp_model.hpp"
#include "igrp_network_attr_conv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using velk::ObjectId;
using velk::Row;
using velk::Table;
using velk::Value;

using igrp_model::old_attribute_names;

// What a target named r1 of model igrp_router is told when the source lacks
// the old attributes, in order.
const std::vector<std::string> all_warnings = {
    "Object (r1, igrp_router) no longer has 'IGRP Start Time' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Update Stop TIme' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Metric Variance' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Hold-time Period' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Invalid Timer' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Update Interval' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Flush Timer' attributes.",
    "Object (r1, igrp_router) no longer has 'IGRP Process Mode' attributes.",
};

// Interface rows from a pattern: 'v' a valid row, '-' a row held missing.
Table interface_table(const std::string &pattern)
{
    // A row's index in the pattern is also its row index and the digit in its name, and a missing
    // row still uses one up: "-v-vv-" gives six rows whose valid ones are IF1, IF3 and IF4. Tests
    // rely on this to match pattern[i] with rows[i].
    Table t;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '-')
            t.add_missing();
        else
            t.add(Row().with("Interface", Value::text("IF" + std::to_string(i))));
    }
    return t;
}

// Common ground for the tests below. Each one builds a target and mostly a separate source with
// add_router, removes or spoils one part, calls run, then compares the target's values, the host's
// warnings and the traced calls.
class ParamsRegroupTest : public HostTest {
protected:
    // A router of the 7.0 layout: the eight old attributes, and an "IGRP
    // Parameters" whose first row holds "Redistribution", a one-row
    // "Timers" and three interface rows.
    ObjectId add_router(std::string name = "r1", std::string model = "igrp_router")
    {
        // "Redistribution" starts as Disabled and "Holddown Value" as 0 so that the Enabled and
        // 280 expected later can only be there if the conversion wrote them. The three interface
        // rows start without "Silent Mode" for the same reason.
        ObjectId id = host.add_object(std::move(name), std::move(model));
        Row first = Row()
            .with("Redistribution", Value::symbol("Disabled"))
            .with("Timers", Value::table(Table().add(
                Row().with("Holddown Value", Value::integer(0)))))
            .with("Interface Information", Value::table(interface_table("vvv")));
        Row &a = host.attributes(id);
        // Only the stop time is set here. The other seven keep what OldAttributes gives them, and
        // the numbers expected throughout, such as a start time of 30.00, a variance of 2 and
        // timers of 280, 270, 90 and 630, depend on those.
        igrp_model::OldAttributes old;
        old.update_stop_time = Value::symbol("Infinity");
        old.set_on(a);
        a.set("IGRP Parameters", Value::table(Table().add(std::move(first))));
        return id;
    }

    // The names are those of the attributes, not the spelling used in the warnings: "IGRP Update
    // Stop Time" is erased here, while its warning in all_warnings reads 'TIme'.
    void erase_old(ObjectId id, const std::vector<std::string> &names)
    {
        for (const std::string &n : names)
            host.attributes(id).erase(n);
    }

    // The result of find is dereferenced unchecked, so the attribute must exist. It refers to the
    // object's own value, so assigning through it changes what the conversion will read.
    Value &params(ObjectId id) { return *host.find(id, "IGRP Parameters"); }
    Row &first_row(ObjectId id) { return igrp_model::row_at(host, id, "IGRP Parameters"); }
    Value &first_row_value(ObjectId id, const char *name)
    {
        // The path has no row index after "IGRP Parameters", which stands for the first row. As
        // with params, the named value must be there; tests that expect it to be absent use
        // host.lookup instead.
        return *host.find(id, std::string("IGRP Parameters.") + name);
    }

    void run(ObjectId target, ObjectId source)
    {
        // Tracing has to be on before the call, or paths_of and called would have nothing to
        // search. The conversion is expected to return 1 in every test, including those where it
        // gives up early, so the outcome must be judged from warnings, values and trace.
        host.set_tracing(true);
        EXPECT_EQ(host.convert("igrp_params_convert_70_to_80",
                               igrp_params_convert_70_to_80, target, source), 1);
    }

    // Paths (target paths for copies) of every traced call of that name.
    std::vector<std::string> paths_of(const std::string &call) const
    {
        // The paths keep the order of the trace and repeat when a call does, so the size of the
        // result also serves as a call count, as in the checks on "Zel_Obj_Destroy".
        std::vector<std::string> out;
        for (const velk::TraceEntry &e : host.trace())
            if (e.call == call)
                out.push_back(e.path);
        return out;
    }
    // The whole path must match. A call made on a row or table value carries a path relative to
    // it, so it is "Timers" that is looked for, not "IGRP Parameters [0].Timers".
    bool called(const std::string &call, const std::string &path) const
    {
        for (const std::string &p : paths_of(call))
            if (p == path)
                return true;
        return false;
    }
};

// --- the full conversion ---------------------------------------------------

class FullConversion : public ParamsRegroupTest,
                       public ::testing::WithParamInterface<bool> {};

// Runs once with two objects and once with a single router that is both source and target. The
// second form shows that values written early do not disturb those still to be read.
TEST_P(FullConversion, MovesEveryValueToItsNewPlace)
{
    const bool same_object = GetParam();
    ObjectId target = add_router();
    ObjectId source = target;
    if (!same_object) {
        source = add_router("r1-7.0");
        // The values can only have come from the source.
        erase_old(target, {std::begin(old_attribute_names), std::end(old_attribute_names)});
    }
    // A copy taken before the run, since the comparison at the end needs the source as it was.
    const Row source_before = host.attributes(source);

    run(target, source);

    const std::string p = "IGRP Parameters [0].";
    EXPECT_EQ(at(target, p + "Redistribution"), Value::symbol("Enabled"));
    EXPECT_EQ(at(target, p + "Start Time"), Value::text("constant (30.00)"));
    EXPECT_EQ(at(target, p + "Stop Time"), Value::symbol("Infinity"));
    EXPECT_EQ(at(target, p + "Variance"), Value::integer(2));
    // "Timers" is written back to the table value itself, which stands for
    // its first row: the four timers end up in that row's "Timers".
    EXPECT_EQ(at(target, p + "Timers [0].Holddown Value"), Value::integer(280));
    EXPECT_EQ(at(target, p + "Timers [0].Timeout Value"), Value::integer(270));
    EXPECT_EQ(at(target, p + "Timers [0].Update Interval"), Value::integer(90));
    EXPECT_EQ(at(target, p + "Timers [0].Flush Value"), Value::integer(630));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(at(target, p + "Interface Information [" + std::to_string(i) +
                                 "].Silent Mode"),
                  Value::symbol("Silent")) << "interface row " << i;

    // Nothing else was added anywhere.
    EXPECT_EQ(params(target).as_table().rows.size(), 1u);
    // The three attributes add_router put there plus "Start Time", "Stop Time" and "Variance" make
    // six. "Redistribution" is changed in place and adds none.
    EXPECT_EQ(first_row(target).size(), 6u);
    EXPECT_EQ(first_row_value(target, "Timers").as_table().rows.size(), 1u);
    // "Holddown Value" is overwritten and the other three are added, so the row grows from one
    // value to four.
    EXPECT_EQ(first_row_value(target, "Timers").as_table().rows[0]->size(), 4u);
    // The conversion writes "Timers" and "Silent Mode" by short relative paths. If such a write
    // named the object in place of the row, the value would turn up at the top level, which these
    // two lookups rule out.
    EXPECT_EQ(host.lookup(target, "Timers"), nullptr);
    EXPECT_EQ(host.lookup(target, "Silent Mode"), nullptr);

    EXPECT_TRUE(host.warnings().empty());
    // A count above zero would mean that a table value read during the conversion was never
    // released.
    EXPECT_EQ(host.live_values(), 0u);
    // With one object the source is expected to change, because it is also the target, so it is
    // compared only when the two are distinct.
    if (!same_object) {
        EXPECT_EQ(host.attributes(source), source_before);
    }
}

INSTANTIATE_TEST_SUITE_P(, FullConversion, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return i.param ? "SourceIsTarget" : "DistinctSource";
                         });

// --- the start-time text ---------------------------------------------------

struct StartTimeCase {
    // The label becomes part of the test's name, so it has to be unique in its list and made of
    // letters, digits or underscores.
    const char *label;
    double value;
    bool unreadable;
    // The whole text, or, when cut, its beginning; nullptr when nothing is set.
    const char *expected;
    // "constant (" has 10 characters and the closing bracket 1, so 30.00 gives 10 + 5 + 1 = 16 and
    // 2.50 gives 15. For 1e300 the full text would need 10 + 301 + 3 + 1 = 315, which is over the
    // limit.
    std::size_t length;  // of the text written
};
// GoogleTest finds this by its name and argument types and uses it to show the parameter in
// messages; without it the struct would be shown as raw bytes. The other PrintTo functions here do
// the same.
void PrintTo(const StartTimeCase &c, std::ostream *os) { *os << c.label; }

class StartTime : public ParamsRegroupTest,
                  public ::testing::WithParamInterface<StartTimeCase> {};

TEST_P(StartTime, IsSetAsConstantText)
{
    const StartTimeCase &c = GetParam();
    ObjectId target = add_router();
    Value v = Value::real(c.value);
    // The attribute stays on the object and only reading it fails. It therefore counts as present
    // and causes no "no longer has" warning, unlike an erased one.
    v.set_unreadable(c.unreadable);
    host.attributes(target).set("IGRP Start Time", v);

    run(target, target);

    const Value *text = host.lookup(target, "IGRP Parameters [0].Start Time");
    if (!c.expected) {
        EXPECT_EQ(text, nullptr);
    } else {
        // An ASSERT rather than an EXPECT, because the next lines dereference the pointer.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->as_string().size(), c.length) << text->as_string();
        // rfind with position 0 can only match at the start, so this is a prefix test. Together
        // with the length check it compares the whole text for every case but the cut one.
        EXPECT_EQ(text->as_string().rfind(c.expected, 0), 0u) << text->as_string();
    }
    // A failed read is not reported; the rest goes on.
    EXPECT_TRUE(host.warnings().empty());
    EXPECT_EQ(at(target, "IGRP Parameters [0].Variance"), Value::integer(2));
}

INSTANTIATE_TEST_SUITE_P(
    , StartTime,
    ::testing::Values(
        StartTimeCase{"Thirty", 30.0, false, "constant (30.00)", 16},
        StartTimeCase{"TwoAndAHalf", 2.5, false, "constant (2.50)", 15},
        StartTimeCase{"Negative", -7.5, false, "constant (-7.50)", 16},
        StartTimeCase{"NotANumber", std::nan(""), false, "constant (nan)", 14},
        // 301 digits do not fit: the text is cut at 255 characters.
        StartTimeCase{"Huge", 1e300, false, "constant (10000000000000000", 255},
        StartTimeCase{"Unreadable", 30.0, true, nullptr, 0}),
    [](const ::testing::TestParamInfo<StartTimeCase> &i) { return i.param.label; });

// --- warnings ----------------------------------------------------------------

TEST_F(ParamsRegroupTest, SourceWithoutOldAttributesGetsEveryWarningInOrder)
{
    // This target has all eight old attributes itself. The warnings still come, which shows that
    // the conversion asks the source for them and uses the target's name and model in the text.
    ObjectId target = add_router();
    ObjectId source = host.add_object("bare", "igrp_router");

    run(target, source);

    EXPECT_EQ(host.warnings(), all_warnings);
    EXPECT_EQ(at(target, "IGRP Parameters [0].Redistribution"), Value::symbol("Enabled"));
    // Timers and the parameters are still written back, with nothing moved.
    EXPECT_TRUE(called("Zel_Obj_Attr_Set", "Timers"));
    EXPECT_TRUE(called("Zel_Obj_Attr_Set", "IGRP Parameters"));
    EXPECT_TRUE(paths_of("Zel_Obj_Attr_Set_From_Obj_Attr").empty());
    // "IGRP Process Mode" is the value copied into each interface row. With it missing there is
    // nothing to copy, and the interface table is not read at all.
    EXPECT_FALSE(called("Zel_Obj_Attr_Get", "Interface Information"));
    // Still the three attributes from add_router, and below, "Timers" still holds only its
    // "Holddown Value": nothing was added for an old attribute that could not be found.
    EXPECT_EQ(first_row(target).size(), 3u);
    EXPECT_EQ(first_row_value(target, "Timers").as_table().rows[0]->size(), 1u);
}

TEST_F(ParamsRegroupTest, EachMissingOldAttributeIsReportedAndTheRestMoved)
{
    ObjectId target = add_router();
    ObjectId source = add_router("r1-7.0");
    // One attribute belongs to the first row and the other to its "Timers", so both groups of
    // copies are seen to carry on after a miss. Their warnings are entries 1 and 6, and the
    // comparison also fixes their order.
    erase_old(source, {"IGRP Update Stop Time", "IGRP Flush Timer"});

    run(target, source);

    EXPECT_EQ(host.warnings(), (std::vector<std::string>{all_warnings[1], all_warnings[6]}));
    EXPECT_EQ(host.lookup(target, "IGRP Parameters [0].Stop Time"), nullptr);
    EXPECT_EQ(host.lookup(target, "IGRP Parameters [0].Timers [0].Flush Value"), nullptr);
    EXPECT_EQ(at(target, "IGRP Parameters [0].Variance"), Value::integer(2));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Timers [0].Update Interval"),
              Value::integer(90));
}

struct NoParamsCase {
    const char *label;
    // Covers the text of the warning when the host has neither to give: both places inside the
    // brackets are left empty, which yields "Object (, )".
    bool erase_name_and_model;
    const char *expected;
};
void PrintTo(const NoParamsCase &c, std::ostream *os) { *os << c.label; }

class NoParams : public ParamsRegroupTest,
                 public ::testing::WithParamInterface<NoParamsCase> {};

TEST_P(NoParams, TargetWithoutParametersGetsOneWarningAndNothingElse)
{
    ObjectId target = add_router();
    // Only the new parameters go; the eight old attributes stay. One warning about the whole
    // object is expected, then, and not one per attribute.
    host.attributes(target).erase("IGRP Parameters");
    if (GetParam().erase_name_and_model) {
        host.attributes(target).erase("name");
        host.attributes(target).erase("model");
    }
    const Row before = host.attributes(target);

    run(target, target);

    EXPECT_EQ(host.warnings(), std::vector<std::string>{GetParam().expected});
    EXPECT_EQ(host.attributes(target), before);
    // The first three are the calls that write. The last releases a value, and none may occur
    // because without "IGRP Parameters" no value was ever obtained.
    for (const char *call : {"Zel_Obj_Attr_Set", "Zel_Obj_Attr_Set_From_Obj_Attr",
                             "Zel_Obj_Attr_Symbol_Set", "Zel_Obj_Destroy"})
        EXPECT_TRUE(paths_of(call).empty()) << call;
}

INSTANTIATE_TEST_SUITE_P(
    , NoParams,
    ::testing::Values(
        NoParamsCase{"NamedTarget", false,
                     "Object (r1, igrp_router) no longer has IGRP attributes."},
        NoParamsCase{"NoNameNorModel", true, "Object (, ) no longer has IGRP attributes."}),
    [](const ::testing::TestParamInfo<NoParamsCase> &i) { return i.param.label; });

struct LongIdentityCase {
    const char *label;
    bool long_name;  // else a long model
};
void PrintTo(const LongIdentityCase &c, std::ostream *os) { *os << c.label; }

class LongIdentity : public ParamsRegroupTest,
                     public ::testing::WithParamInterface<LongIdentityCase> {};

TEST_P(LongIdentity, WarningIsCutAt511Characters)
{
    // 600 is above the 511 characters the host hands out, so the text is shortened once when read
    // and again when the warning is built.
    const std::string long_text(600, 'x');
    const std::string name = GetParam().long_name ? long_text : "r1";
    const std::string model = GetParam().long_name ? "igrp_router" : long_text;
    // The long text is on the target, since that is the object the warning names. The source keeps
    // short names and lacks one attribute, just enough to cause a single warning.
    ObjectId target = add_router(name, model);
    ObjectId source = add_router("r1-7.0");
    erase_old(source, {"IGRP Metric Variance"});

    run(target, source);

    // The host hands out at most 511 characters of each, and the warning
    // built from them is cut to 511 as well.
    const std::string full = "Object (" + name.substr(0, 511) + ", " + model.substr(0, 511) +
                             ") no longer has 'IGRP Metric Variance' attributes.";
    // With a long name the result is "Object (" (8 characters) and 503 of the x's; with a long
    // model it is "Object (r1, " (12) and 499. Either way it ends at 511, before the attribute's
    // name is reached.
    ASSERT_EQ(host.warnings().size(), 1u);
    EXPECT_EQ(host.warnings()[0], full.substr(0, 511));
    // The rest of the conversion is whole.
    EXPECT_EQ(host.name(target), name);
    // Only the warning is shortened. The object's own name and model must still have their full
    // length, and the values below are sampled from the first row, its timers and the last
    // interface row.
    EXPECT_EQ(host.model(target), model);
    EXPECT_EQ(at(target, "IGRP Parameters [0].Start Time"), Value::text("constant (30.00)"));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Timers [0].Flush Value"), Value::integer(630));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Interface Information [2].Silent Mode"),
              Value::symbol("Silent"));
}

INSTANTIATE_TEST_SUITE_P(, LongIdentity,
                         ::testing::Values(LongIdentityCase{"LongName", true},
                                           LongIdentityCase{"LongModel", false}),
                         [](const ::testing::TestParamInfo<LongIdentityCase> &i) {
                             return i.param.label;
                         });

// --- early returns: nothing reaches the target -------------------------------

struct EarlyReturnCase {
    const char *label;
    // Receives the target's "IGRP Parameters" value and damages it in place. It runs before the
    // snapshot is taken, so the damage is part of the state that must remain unchanged.
    std::function<void(Value &params)> spoil;
    std::vector<std::string> warnings;  // sent before the return
    // 0 when the parameters themselves could not be read, as there is then no handle to release,
    // and 1 when the parameters were read but the conversion stopped afterwards.
    int destroys;                       // value handles released
};
void PrintTo(const EarlyReturnCase &c, std::ostream *os) { *os << c.label; }

class EarlyReturn : public ParamsRegroupTest,
                    public ::testing::WithParamInterface<EarlyReturnCase> {};

TEST_P(EarlyReturn, WritesNothingBackAndReleasesWhatItRead)
{
    const EarlyReturnCase &c = GetParam();
    ObjectId target = add_router();
    ObjectId source = add_router("r1-7.0");
    // The two gaps show how far the conversion got. The variance warning belongs to the first row
    // and the flush one to the timers, so a stop before the first row gives none, a stop at
    // "Timers" gives only the first, and the flush warning never appears.
    erase_old(source, {"IGRP Metric Variance", "IGRP Flush Timer"});
    c.spoil(params(target));
    const Row before = host.attributes(target);

    run(target, source);

    EXPECT_EQ(host.attributes(target), before);
    // Changes are made on the value that was read and reach the object only through this final
    // write, so leaving it out is what keeps the target as it was.
    EXPECT_FALSE(called("Zel_Obj_Attr_Set", "IGRP Parameters"));
    EXPECT_EQ(host.warnings(), c.warnings);
    EXPECT_EQ(paths_of("Zel_Obj_Destroy").size(), static_cast<std::size_t>(c.destroys));
}

INSTANTIATE_TEST_SUITE_P(
    , EarlyReturn,
    ::testing::Values(
        EarlyReturnCase{"ParametersUnreadable",
                        [](Value &p) { p.set_unreadable(); }, {}, 0},
        EarlyReturnCase{"FirstRowMissing",
                        [](Value &p) {
                            // The good row moves to index 1 behind a missing one, which shows that
                            // only row 0 is considered and no later row takes its place. The new
                            // table is filled from p before p is overwritten.
                            Table t;
                            t.add_missing().add(*p.as_table().rows[0]);
                            p = Value::table(std::move(t));
                        },
                        {}, 1},
        EarlyReturnCase{"NoRows", [](Value &p) { p = Value::table(Table()); }, {}, 1},
        // The first row's warnings are sent before "Timers" is read.
        EarlyReturnCase{"TimersUnreadable",
                        [](Value &p) {
                            // "Timers" is still present here and only its read fails, which ends
                            // the conversion. When it is absent, as in the next test, the
                            // conversion skips the timers and goes on.
                            p.as_table().rows[0]->find("Timers")->set_unreadable();
                        },
                        {all_warnings[2]}, 1}),
    [](const ::testing::TestParamInfo<EarlyReturnCase> &i) { return i.param.label; });

// --- skipped steps: the rest still goes on -----------------------------------

TEST_F(ParamsRegroupTest, WithoutTimersOnlyTheTimerWarningsAreSent)
{
    ObjectId target = add_router();
    ObjectId source = add_router("r1-7.0");
    // A timer attribute is removed so that a warning is due even though there is no "Timers" table
    // to fill: the source is still checked for each timer.
    erase_old(source, {"IGRP Invalid Timer"});
    first_row(target).erase("Timers");

    run(target, source);

    EXPECT_EQ(host.warnings(), std::vector<std::string>{all_warnings[4]});
    EXPECT_EQ(host.lookup(target, "IGRP Parameters [0].Timers"), nullptr);
    EXPECT_FALSE(called("Zel_Obj_Attr_Get", "Timers"));
    EXPECT_FALSE(called("Zel_Obj_Attr_Set", "Timers"));
    // These are paths relative to the timers row. None may appear as a copy target, because there
    // is no such row to receive them.
    for (const char *n : {"Holddown Value", "Timeout Value", "Update Interval", "Flush Value"})
        EXPECT_FALSE(called("Zel_Obj_Attr_Set_From_Obj_Attr", n)) << n;
    // Only params and interfaces were read, and each released once.
    EXPECT_EQ(paths_of("Zel_Obj_Destroy").size(), 2u);
    // The rest is converted and written back.
    EXPECT_EQ(at(target, "IGRP Parameters [0].Redistribution"), Value::symbol("Enabled"));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Variance"), Value::integer(2));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Interface Information [0].Silent Mode"),
              Value::symbol("Silent"));
}

TEST_F(ParamsRegroupTest, RedistributionIsOnlySetWhereItExists)
{
    ObjectId target = add_router();
    // The other steps add attributes that are not there yet, but this one must not create
    // "Redistribution" where the row has none.
    first_row(target).erase("Redistribution");

    run(target, target);

    EXPECT_EQ(host.lookup(target, "IGRP Parameters [0].Redistribution"), nullptr);
    // Empty because "Redistribution" is the only value set as a symbol directly; "Silent Mode"
    // arrives as a copy of the source's attribute.
    EXPECT_TRUE(paths_of("Zel_Obj_Attr_Symbol_Set").empty());
    EXPECT_EQ(at(target, "IGRP Parameters [0].Variance"), Value::integer(2));
}

struct InterfaceCase {
    const char *label;
    std::string pattern;      // the rows, see interface_table; "" for none
    bool absent;              // no "Interface Information" at all
    bool unreadable;          // the table's value cannot be read
    bool count_unreadable;    // its "count" cannot be read
    // False when the interface step is left before its end, which is the case for an absent table,
    // an unreadable one and an unreadable count. A table with no rows is still written back.
    bool written_back;        // to the first row
};
void PrintTo(const InterfaceCase &c, std::ostream *os) { *os << c.label; }

class Interfaces : public ParamsRegroupTest,
                   public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(Interfaces, ValidRowsGetSilentModeAndTheParametersAreWrittenBack)
{
    const InterfaceCase &c = GetParam();
    ObjectId target = add_router();
    ObjectId source = add_router("r1-7.0");
    if (c.absent) {
        first_row(target).erase("Interface Information");
    } else {
        Table t = interface_table(c.pattern);
        // Two separate reads can fail: the count, flagged on the table, and the table as a whole,
        // flagged on the value that holds it.
        t.set_count_unreadable(c.count_unreadable);
        Value v = Value::table(std::move(t));
        v.set_unreadable(c.unreadable);
        first_row(target).set("Interface Information", std::move(v));
    }

    run(target, source);

    EXPECT_EQ(called("Zel_Obj_Attr_Set", "Interface Information"), c.written_back);
    // One copy per valid row, none aimed at a missing one.
    std::size_t valid = 0;
    // For "-v-vv-" this gives 3, so exactly three copies to "Silent Mode" are expected, for rows
    // 1, 3 and 4.
    for (char r : c.pattern)
        valid += r == 'v';
    std::size_t copies = 0;
    for (const std::string &path : paths_of("Zel_Obj_Attr_Set_From_Obj_Attr"))
        copies += path == "Silent Mode";
    EXPECT_EQ(copies, c.written_back ? valid : 0u);
    // first_row_value dereferences what it finds, so it cannot be used when the table was erased.
    if (!c.absent) {
        const Table &t = first_row_value(target, "Interface Information").as_table();
        // Must stop the test on a mismatch, because the loop uses the same index for the rows and
        // the pattern.
        ASSERT_EQ(t.rows.size(), c.pattern.size());
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            if (c.pattern[i] == '-') {
                EXPECT_FALSE(t.rows[i].has_value()) << "row " << i;
                continue;
            }
            const Value *mode = t.rows[i]->find("Silent Mode");
            if (c.written_back) {
                // The null check comes first so that a missing "Silent Mode" is reported as a
                // failure of that row instead of being dereferenced.
                EXPECT_TRUE(mode && *mode == Value::symbol("Silent")) << "row " << i;
            } else {
                EXPECT_EQ(mode, nullptr) << "row " << i;
            }
        }
    }
    // The parameters are written back whatever happened to the interfaces.
    EXPECT_TRUE(called("Zel_Obj_Attr_Set", "IGRP Parameters"));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Redistribution"), Value::symbol("Enabled"));
    EXPECT_EQ(at(target, "IGRP Parameters [0].Timers [0].Holddown Value"),
              Value::integer(280));
    EXPECT_TRUE(host.warnings().empty());
}

INSTANTIATE_TEST_SUITE_P(
    , Interfaces,
    ::testing::Values(
        InterfaceCase{"MissingRowsSkipped", "-v-vv-", false, false, false, true},
        InterfaceCase{"NoRows", "", false, false, false, true},
        InterfaceCase{"CountUnreadable", "vv", false, false, true, false},
        InterfaceCase{"TableUnreadable", "vv", false, true, false, false},
        InterfaceCase{"NoInterfaceInformation", "", true, false, false, false}),
    [](const ::testing::TestParamInfo<InterfaceCase> &i) { return i.param.label; });

TEST_F(ParamsRegroupTest, WithoutProcessModeInterfacesAreNotRead)
{
    ObjectId target = add_router();
    ObjectId source = add_router("r1-7.0");
    // Every other old attribute is present, so the single warning expected is the last in the list
    // and the copies into the first row and its timers are unaffected.
    erase_old(source, {"IGRP Process Mode"});

    run(target, source);

    EXPECT_EQ(host.warnings(), std::vector<std::string>{all_warnings[7]});
    EXPECT_FALSE(called("Zel_Obj_Attr_Get", "Interface Information"));
    EXPECT_EQ(host.lookup(target, "IGRP Parameters [0].Interface Information [0].Silent Mode"),
              nullptr);
    EXPECT_TRUE(called("Zel_Obj_Attr_Set", "IGRP Parameters"));
}

}  // namespace
