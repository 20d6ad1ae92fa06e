// SPDX-License-Identifier: MIT
// igrp-convert over model collections: folders and many files, chains,
// -i with backups, --check, -j, the progress line, errors across a batch
// and the usage errors of these options.
#include "tool_fixture.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <map>
#include <regex>
#include <sstream>

namespace {

using namespace tooltest;
using json = nlohmann::ordered_json;

std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        v.push_back(w);
    return v;
}

// The model as parsed JSON, member order and number types included.
std::string canonical(const std::string &path) { return json::parse(slurp(path)).dump(1); }
std::string canonical_text(const std::string &text) { return json::parse(text).dump(1); }

// Every file under dir (hidden ones included) with its content.
std::map<std::string, std::string> tree(const std::string &dir)
{
    std::map<std::string, std::string> files;
    for (const auto &e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory())
            files[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? slurp(e.path().string()) : "";
    return files;
}

// The last line of standard error, "N files: ...".
std::string total_line(const std::string &err)
{
    const std::vector<std::string> l = lines(err);
    return l.empty() ? "" : l.back();
}

class Collection : public ModelsTest {};

// Each shipped example converted in place inside a folder among other
// model files gives its after.json, and its warnings in order, each
// named with its file.
TEST_F(Collection, ExamplesConvertedInAFolderGiveTheirExpectedModelsAndWarnings)
{
    for (const char *name : {"route-policy", "regroup", "ospf-tags"}) {
        SCOPED_TRACE(name);
        const std::string ex = examples + "/" + name;
        fs::remove_all(models);
        const std::vector<std::string> files = {put("a.json", ex + "/before.json"),
                                                put("site/" + std::string(name) + ".json", ex + "/before.json"),
                                                put("site/z/b.json", ex + "/before.json")};
        std::vector<std::string> args = words(slurp(ex + "/args"));
        args.insert(args.begin(), {"-i", "-j", "2"});
        args.push_back(models);
        const Outcome r = convert(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> want;
        for (const std::string &line : lines(slurp(ex + "/warnings.txt")))
            want.push_back(line);
        for (const std::string &file : files) {
            SCOPED_TRACE(file);
            EXPECT_EQ(canonical(file), canonical(ex + "/after.json"));
            std::vector<std::string> got;
            for (const std::string &line : lines(r.err))
                if (line.rfind(file + ": ", 0) == 0)
                    got.push_back(line.substr(file.size() + 2));
            EXPECT_EQ(got, want);
        }
        EXPECT_EQ(total_line(r.err).rfind("3 files: 3 converted (3 changed, 0 unchanged), 0 failed; ", 0),
                  0u) << r.err;
    }
}

// A collection of mixed models through a chain of conversions: -j 8 and
// -j 1 write the same files and print the same bytes.
TEST_F(Collection, ParallelRunPrintsAndWritesExactlyWhatASerialRunDoes)
{
    const char *kinds[] = {"route-policy", "regroup", "ospf-tags"};
    for (int i = 0; i < 24; ++i)
        put("set/" + std::to_string(i % 5) + "/m" + std::to_string(i) + ".json",
            examples + "/" + kinds[i % 3] + "/before.json");
    spit(models + "/set/2/broken.json", R"({"objects": [)");
    fs::copy(models + "/set", models + "/copy", fs::copy_options::recursive);
    const std::string chain = "7.0-8.0,11.5-12.0";
    const Outcome serial = convert({"-i", "-j", "1", chain, models + "/set"});
    const Outcome parallel = convert({"-i", "-j8", chain, models + "/copy"});
    EXPECT_EQ(serial.status, 2);
    EXPECT_EQ(parallel.status, 2);
    std::string expected_out = serial.out, expected_err = serial.err;
    for (std::string *s : {&expected_out, &expected_err})
        for (std::size_t at; (at = s->find(models + "/set")) != std::string::npos;)
            s->replace(at, models.size() + 4, models + "/copy");
    EXPECT_EQ(parallel.out, expected_out);
    // Standard error too, byte for byte, its total line included.
    EXPECT_EQ(parallel.err, expected_err);
    EXPECT_EQ(tree(models + "/copy"), tree(models + "/set"));
    EXPECT_NE(serial.out.find("converted 4 objects with igrp_params_convert_70_to_80 then "
                              "igrp_parameters_11_5_to_12_0_convert: "),
              std::string::npos);
    EXPECT_EQ(total_line(serial.err), "25 files: 24 converted (24 changed, 0 unchanged), 1 failed; "
                                      "96 objects, 496 warnings");
}

// A large model file is converted and written (-o) on threads side by
// side: the file is what --json prints, and the summary is the one a run
// without -o prints.  Under the thread sanitizer this is the race check of
// that path.
TEST_F(Collection, LargeFileConvertedAndWrittenSideBySide)
{
    json model = json::parse(slurp(examples + "/route-policy/before.json"));
    const json objects = model["objects"];
    model["objects"] = json::array();
    for (int k = 0; model["objects"].size() < 6000; ++k)
        for (json o : objects) {
            o["name"] = o["name"].get<std::string>() + "-" + std::to_string(k);
            model["objects"].push_back(o);
        }
    const std::string big = dir + "/big.json";
    spit(big, model.dump(2) + "\n");
    ASSERT_GT(fs::file_size(big), std::uintmax_t(4) << 20);
    const std::string out = dir + "/out.json";
    const Outcome written = convert({"11.5-12.0", big, "-o", out});
    ASSERT_EQ(written.status, 0) << written.err;
    const Outcome printed = convert({"11.5-12.0", big, "--json"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    EXPECT_TRUE(slurp(out) == printed.out) << "the file written beside the conversions differs";
    const Outcome summary = convert({"11.5-12.0", big});
    ASSERT_EQ(summary.status, 0) << summary.err;
    EXPECT_TRUE(written.out == summary.out) << written.out.size() << " bytes, not " << summary.out.size();
    EXPECT_NE(written.out.find("converted 6000 objects with igrp_parameters_11_5_to_12_0_convert: 3000 changed"),
              std::string::npos);
}

// A reader of standard output that does not keep up holds the workers
// back: only a few reports wait in memory to be printed, not the whole
// batch's.  Seen through -i, which writes each file as it is converted:
// while the summaries are not read, most files stay as they were.
TEST_F(Collection, SlowReaderHoldsTheWorkersBack)
{
    // A reader that takes nothing: the first summary's printing is held
    // (hold_shim.c) until every other thread of the tool waits, and the
    // files converted by then counted.  With -j 2 that is 4 x 2 ahead of
    // the one being printed, the one itself among them or not.
    const std::string rp = examples + "/route-policy/before.json";
    for (int i = 0; i < 400; ++i)
        put("m" + std::to_string(1000 + i) + ".json", rp);
    const std::string count = dir + "/held";
    const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_HOLD_SHIM, "IGRP_SHIM_HELD_COUNT=" + count,
                           "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-i", "-j", "2", "11.5-12.0", models},
                          scratch);
    ASSERT_EQ(r.status, 0) << r.err;
    const int held = std::stoi(slurp(count));
    EXPECT_GE(held, 4 * 2) << "the workers stopped before the bound";
    EXPECT_LE(held, 4 * 2 + 1) << "files converted while the summaries were not read";
    for (int i = 0; i < 400; ++i)
        ASSERT_EQ(slurp(models + "/m" + std::to_string(1000 + i) + ".json"),
                  slurp(examples + "/route-policy/after.json"));
}

// -i --backup: the backup holds the original, the file what -o gives; a
// file the conversion leaves as it was is not touched, and gets no
// backup; a link in the folder to a file outside it is not followed, so
// the file it points to is neither read nor written.  An older backup is
// never overwritten by default: the new one is numbered.
TEST_F(Collection, InPlaceWithBackup)
{
    const std::string rp = examples + "/route-policy/before.json";
    const std::string changed = put("changed.json", rp);
    const std::string same = put("same.json", examples + "/route-policy/after.json");
    fs::create_directory(dir + "/elsewhere");
    fs::copy_file(rp, dir + "/elsewhere/target.json");
    fs::create_symlink("../elsewhere/target.json", models + "/linked.json");
    chmod(changed.c_str(), 0640);
    spit(changed + ".bak", "an older backup\n");
    const struct timespec same_before = mtime(same);
    const std::string by_o = dir + "/by-o.json";
    ASSERT_EQ(convert({"11.5-12.0", "-o", by_o, rp}).status, 0);

    const Outcome r = convert({"-i", "--backup", "11.5-12.0", models});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(changed), slurp(by_o));
    EXPECT_EQ(slurp(changed + ".bak"), "an older backup\n");
    EXPECT_EQ(slurp(changed + ".~1~"), slurp(rp));
    struct stat st;
    ASSERT_EQ(stat(changed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(slurp(same), slurp(examples + "/route-policy/after.json"));
    EXPECT_TRUE(same_time(mtime(same), same_before));
    EXPECT_FALSE(fs::exists(same + ".bak"));
    EXPECT_TRUE(fs::is_symlink(models + "/linked.json"));
    EXPECT_EQ(slurp(dir + "/elsewhere/target.json"), slurp(rp));
    EXPECT_EQ(names_in(dir + "/elsewhere"), (std::vector<std::string>{"target.json"}));
    EXPECT_EQ(names_in(models),
              (std::vector<std::string>{"changed.json", "changed.json.bak", "changed.json.~1~", "linked.json",
                                        "same.json"}));
    // The link is left out, and said so.
    // same.json is at 12.0 already: the step is skipped, no object counted.
    EXPECT_EQ(total_line(r.err), "3 files: 2 converted (1 changed, 1 unchanged), 0 failed, 1 skipped; "
                                 "4 objects, 0 warnings");
    EXPECT_NE(r.out.find("==> " + models + "/linked.json <==\nskipped: link (links in a folder are not followed)\n"),
              std::string::npos)
        << r.out;

    // Another suffix; the run after the upgrade finds nothing to change.
    const std::string again = put("again.json", rp);
    ASSERT_EQ(convert({"-i", "--suffix=.orig", "11.5-12.0", again}).status, 0);
    EXPECT_EQ(slurp(again + ".orig"), slurp(rp));
    const auto before_second = tree(models);
    const Outcome second = convert({"-i", "--backup", "11.5-12.0", models});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(tree(models), before_second);
}

// --check writes nothing, names the files that would change and exits 4;
// 0 when none would; a worse status wins.
TEST_F(Collection, CheckNamesWhatWouldChangeAndWritesNothing)
{
    const std::string old_one = put("b/old.json", examples + "/route-policy/before.json");
    put("a/new.json", examples + "/route-policy/after.json");
    const std::string other = put("c/other.json", examples + "/route-policy/before.json");
    const auto before = tree(models);
    const Outcome r = convert({"--check", "11.5-12.0", models});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, old_one + "\n" + other + "\n");
    EXPECT_EQ(total_line(r.err), "3 files: 3 converted (2 would change, 1 unchanged), 0 failed; "
                                 "8 objects, 0 warnings");  // new.json's objects: no step ran on them
    EXPECT_EQ(tree(models), before);

    const Outcome one = convert({"--check", "11.5-12.0", models + "/a/new.json"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out + one.err, "");
    // -q leaves out the summary and the warnings, not the model asked for.
    for (const char *to_stdout : {"--json", "-o-"}) {
        const Outcome j = convert({"-q", to_stdout, "7.0-8.0", examples + "/regroup/before.json"});
        EXPECT_EQ(j.status, 0);
        EXPECT_EQ(canonical_text(j.out), canonical(examples + "/regroup/after.json"));
        EXPECT_EQ(j.err, "");
    }
    const Outcome q = convert({"--check", "-q", "11.5-12.0", old_one});
    EXPECT_EQ(q.status, 4);
    EXPECT_EQ(q.out + q.err, "");

    spit(models + "/c/bad.json", "{");
    EXPECT_EQ(convert({"--check", "11.5-12.0", models}).status, 2);
    EXPECT_EQ(tree(models).size(), before.size() + 1);
}

// A bad file among good ones is reported and the others are converted;
// nothing is written for it; the worst status is the run's.
TEST_F(Collection, BadFilesDoNotStopTheOthers)
{
    const std::string good = put("1.json", examples + "/route-policy/before.json");
    spit(models + "/2.json", R"({"objects": [{"name": "r", "model": "m", "attributes": {"On": true}}]})");
    const std::string good2 = put("3.json", examples + "/route-policy/before.json");
    const std::string bad_text = slurp(models + "/2.json");
    const Outcome r = convert({"-i", "-q", "11.5-12.0", models, dir + "/absent.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "igrp-convert: " + models + "/2.json: $.objects[0].attributes.On: a boolean is not a "
                     "value of the model (use an integer or a symbol)\n"
                     "igrp-convert: " + dir + "/absent.json: cannot read: No such file or directory\n" +
                     r.err.substr(r.err.rfind("4 files: ")));
    EXPECT_EQ(total_line(r.err), "4 files: 2 converted (2 changed, 0 unchanged), 2 failed; "
                                 "8 objects, 0 warnings");
    EXPECT_EQ(slurp(good), slurp(examples + "/route-policy/after.json"));
    EXPECT_EQ(slurp(good2), slurp(examples + "/route-policy/after.json"));
    EXPECT_EQ(slurp(models + "/2.json"), bad_text);
    EXPECT_EQ(names_in(models), (std::vector<std::string>{"1.json", "2.json", "3.json"}));

    // The library breaking the contract outranks bad input (on a file
    // that records no layout yet, so that the step runs).
    put("4.json", examples + "/route-policy/before.json");
    const Outcome c = convert({"-q", "--library", IGRP_LEAKY_LIBRARY, "11.5-12.0", models});
    EXPECT_EQ(c.status, 3);
}

// A batch's status is its most serious file's, in either order: a
// contract breach (3), bad input (2), a usage error such as a missing
// --object (1), a file that would change (4), success (0).
TEST_F(Collection, BatchStatusIsTheMostSeriousOfItsFiles)
{
    const std::string old_one = put("old.json", examples + "/route-policy/before.json");
    const std::string new_one = put("new.json", examples + "/route-policy/after.json");
    const std::string other = models + "/other.json";
    spit(other, R"({"objects": [{"name": "x", "model": "m", "attributes": {}}]})");
    const std::string bad = models + "/bad.json";
    spit(bad, "{");
    struct Case {
        bool leaky;
        std::string first, second;
        int status;
    };
    const Case cases[] = {
        {false, new_one, new_one, 0}, {false, new_one, old_one, 4}, {false, old_one, other, 1},
        {false, other, bad, 2},       {true, bad, old_one, 3},
    };
    for (const Case &c : cases)
        for (const bool swapped : {false, true}) {
            const std::string &a = swapped ? c.second : c.first, &b = swapped ? c.first : c.second;
            SCOPED_TRACE(a + " " + b);
            std::vector<std::string> args = {"-q", "--check", "--object", "r1", "11.5-12.0", a, b};
            if (c.leaky)
                args.insert(args.begin(), {"--library", IGRP_LEAKY_LIBRARY});
            EXPECT_EQ(convert(args).status, c.status);
        }
}

// Which files a run takes: folders recursively in sorted order, hidden
// ones skipped, links to folders not followed, each file once, "-".
TEST_F(Collection, InputsAreEachModelFileOnceInOrder)
{
    const std::string rp = examples + "/route-policy/before.json";
    const std::string b = put("b.json", rp), a2 = put("a/2.json", rp), a10 = put("a/10.json", rp);
    put(".hidden.json", rp);
    put(".git/x.json", rp);
    put("notes.txt", rp);
    fs::create_directory_symlink(models + "/a", models + "/linked-folder");
    fs::create_directory(dir + "/empty");
    const Outcome r = shell("exec \"$TOOL\" --check 11.5-12.0 " + b + " " + models + " " + a2 + " - " +
                            dir + "/empty " + dir + "/absent < " + rp);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, b + "\n" + a10 + "\n" + a2 + "\nstandard input\n");
    EXPECT_EQ(r.err, "igrp-convert: " + dir + "/empty: no model files (*.json) in this folder\n"
                     "igrp-convert: " + dir + "/absent: cannot read: No such file or directory\n" +
                     r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1));
}

// "-" alone is the single-file form on standard input: the same summary
// and warnings as the file gives, and its messages name "standard input".
TEST_F(Collection, StandardInputAloneIsTheSingleFileForm)
{
    const std::string model = examples + "/regroup/before.json";
    const Outcome file = convert({"7.0-8.0", model});
    const Outcome piped = shell("exec \"$TOOL\" 7.0-8.0 - < " + model);
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, file.out);
    EXPECT_EQ(piped.err, file.err);
    const Outcome json_out = shell("exec \"$TOOL\" -o - 7.0-8.0 - < " + model);
    EXPECT_EQ(canonical_text(json_out.out), canonical(examples + "/regroup/after.json"));
    const Outcome bad = shell("echo '{\"objects\": [' | exec \"$TOOL\" 7.0-8.0 -");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "igrp-convert: standard input: $.objects: malformed JSON at line 2, column 1 (byte 14): "
                       "the text ends inside an array\n");
}

// A chain runs its conversions on each object before the next object, so
// each object's warnings come twice in a row from a chain of the same
// conversion twice, and the summary names the chain.
TEST_F(Collection, ChainRunsEachObjectThroughEveryConversionInTurn)
{
    const Outcome r = convert({"7.0-8.0,igrp_parameters_11_5_to_12_0_convert", examples + "/regroup/before.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, slurp(examples + "/regroup/warnings.txt"));
    EXPECT_NE(r.out.find("\nconverted 4 objects with igrp_params_convert_70_to_80 then "
                         "igrp_parameters_11_5_to_12_0_convert: 3 changed, 5 warnings\n"),
              std::string::npos) << r.out;

    // A layout step named twice, or after a later one, would run on a
    // model already past its layout: refused before any file is read.
    for (const char *chain : {"7.0-8.0,igrp_params_convert_70_to_80", "11.5-12.0,7.0-8.0"}) {
        const Outcome twice = convert({chain, examples + "/regroup/before.json"});
        EXPECT_EQ(twice.status, 1) << chain;
        EXPECT_NE(twice.err.find("must be named in the order of the layouts"), std::string::npos) << twice.err;
    }
}

// Several --object names that a file lacks: each reported in the order
// given, with the file's name.
TEST_F(Collection, MissingObjectsAreReportedInTheOrderGiven)
{
    const std::string m = put("m.json", examples + "/route-policy/before.json");
    const Outcome r = convert({"--object", "zz", "--object", "r1", "--object", "aa", "--object", "zz",
                               "11.5-12.0", m});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "igrp-convert: " + m + ": no object named \"zz\" (--object)\n"
                     "igrp-convert: " + m + ": no object named \"aa\" (--object)\n");
}

// The progress line: on a terminal (a pseudo-terminal made by script),
// cleared at the end; never when standard error is a pipe or a file, nor
// with -q.
TEST_F(Collection, ProgressLineOnlyOnATerminal)
{
    for (int i = 0; i < 6; ++i)
        put(std::to_string(i) + ".json", examples + "/regroup/before.json");
    const std::string typescript = scratch + "/typescript";
    const auto under_pty = [&](const std::string &options, const char *term = "TERM=xterm") {
        const Outcome r = run({"/usr/bin/env", term, "/usr/bin/script", "-qefc",
                               tool + " " + options + " 7.0-8.0 " + models + " >" + scratch + "/summary", typescript},
                              scratch);
        EXPECT_EQ(r.status, 0) << r.err;
        return slurp(typescript);
    };
    // Redraws come at most ten a second (Progress.TenRedrawsASecondCutToTheWidth):
    // how many files the walk had found at the first, and whether another
    // follows, is the machine's timing; that one was drawn is not.
    const std::string shown = under_pty("-j 2");
    EXPECT_TRUE(std::regex_search(shown, std::regex("\r\033\\[K[0-6]/[2-6] files, [0-9]+ objects, 0 failed, ")))
        << shown;
    // The last line drawn is cleared before the total.
    const std::size_t last_drawn = shown.rfind("files, "), total = shown.find("6 files: 6 converted");
    ASSERT_NE(total, std::string::npos) << shown;
    EXPECT_NE(shown.find("\r\033[K", last_drawn), std::string::npos);
    EXPECT_LT(shown.find("\r\033[K", last_drawn), total) << shown;
    // A terminal that cannot move the cursor gets no progress line.
    const std::string dumb = under_pty("-j 2", "TERM=dumb");
    EXPECT_EQ(dumb.find("files, "), std::string::npos) << dumb;
    EXPECT_EQ(dumb.find('\033'), std::string::npos) << dumb;
    const std::string quiet = under_pty("-q");
    EXPECT_EQ(quiet.find("files, "), std::string::npos) << quiet;
    EXPECT_NE(quiet.find("6 files: 6 converted"), std::string::npos) << quiet;

    const Outcome piped = convert({"-j", "2", "7.0-8.0", models});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err.find('\r'), std::string::npos);
    EXPECT_EQ(piped.err.find('\033'), std::string::npos);
}

// An interrupt in the middle of a batch (raised while the second file's
// temporary file exists): the first file stays written, the others old,
// no temporary file anywhere, the status of the signal.
TEST_F(Collection, InterruptInTheMiddleOfABatch)
{
    const std::string rp = examples + "/route-policy/before.json";
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        fs::remove_all(models);
        const std::string a = put("a.json", rp), b = put("b.json", rp), c = put("c.json", rp);
        const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM,
                               "IGRP_SHIM_SIGNAL=" + std::to_string(sig), "IGRP_SHIM_AT=2",
                               "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-q", "-j1", "-i", "11.5-12.0", models},
                              scratch);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(slurp(a), slurp(examples + "/route-policy/after.json"));
        EXPECT_EQ(slurp(b), slurp(rp));
        EXPECT_EQ(slurp(c), slurp(rp));
        EXPECT_EQ(names_in(models), (std::vector<std::string>{"a.json", "b.json", "c.json"}));
    }

    // -j 4: the other workers go on while the handler runs; a temporary
    // file one of them creates after the handler went past its slot is
    // removed too, and every file is old or new.
    fs::remove_all(models);
    std::vector<std::string> files;
    for (int i = 0; i < 16; ++i)
        files.push_back(put("m" + std::to_string(100 + i) + ".json", rp));
    const Outcome r = run({"/usr/bin/env", "LD_PRELOAD=" IGRP_SIGNAL_SHIM, "IGRP_SHIM_SIGNAL=15", "IGRP_SHIM_AT=1",
                           "IGRP_SHIM_RACE=1", "ASAN_OPTIONS=verify_asan_link_order=0", tool, "-q", "-j4", "-i",
                           "11.5-12.0", models},
                          scratch);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    std::vector<std::string> names;
    for (const std::string &file : files) {
        const std::string text = slurp(file);
        EXPECT_TRUE(text == slurp(rp) || text == slurp(examples + "/route-policy/after.json")) << file;
        names.push_back(fs::path(file).filename().string());
    }
    EXPECT_EQ(names_in(models), names);
}

}  // namespace
