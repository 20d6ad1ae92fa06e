// SPDX-License-Identifier: MIT
// igrp-convert and the layout a model file records: --to and --from, the
// named steps on files that record a layout, second runs, the collection
// workflow of the README (upgrade, edit, run again, check), the layouts
// --list shows and the usage errors of --to and --from.
#include "tool_fixture.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using namespace tooltest;

const std::string steps_70 = "with igrp_params_convert_70_to_80:";
const std::string steps_115 = "with igrp_parameters_11_5_to_12_0_convert:";
const std::string steps_both = "with igrp_params_convert_70_to_80 then igrp_parameters_11_5_to_12_0_convert:";

class Layouts : public ToolTest {};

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
        const std::string path = layout_model(c.recorded);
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
    const std::string bare = layout_model("", "c/a.json"), known = layout_model("7.0", "c/b.json");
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
        const std::string path = layout_model(c.recorded);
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

}  // namespace
