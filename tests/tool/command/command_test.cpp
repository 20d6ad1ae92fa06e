// SPDX-License-Identifier: MIT
// The command's pieces in-process: the batch's order and its bound on the
// work ahead of the printing, the one status of several, and the work on
// one file (FileJob) as the report it gives: summary, --check, bad input,
// a broken calling contract; a summary held, then printed ahead.
#include "batch.hpp"
#include "file_job.hpp"
#include "in_process.hpp"
#include "ordered.hpp"
#include "options.hpp"
#include "plan.hpp"
#include "printer.hpp"
#include "summary.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace igrp::command;
using igrp::files::Input;

const std::string examples = IGRP_EXAMPLES_DIR;

// Inputs named "0", "1", ...; the report of each names its input.
Report named(const Input &input)
{
    Report r;
    r.out = {input.path + "\n"};
    r.converted = true;
    return r;
}

double no_time() { return 0; }

// The reports of inputs 0..n-1, in the order take gives them.
std::vector<std::string> take_all(Batch &batch, std::size_t n)
{
    Progress off(false);
    std::vector<std::string> got;
    for (std::size_t i = 0; i < n + 1; ++i) {
        std::optional<Report> r = batch.take(i, off, no_time);
        if (!r)
            break;
        got.push_back(r->out.at(0));
        batch.printed(off, 0);
    }
    return got;
}

// Input 0 is converted last of all (its worker waits for the others), yet
// its report comes first: reports are taken in input order.
TEST(Batch, ReportsComeInInputOrderWhateverOrderTheyAreMadeIn)
{
    constexpr std::size_t n = 6;
    std::mutex lock;
    std::condition_variable others_done;
    std::size_t done = 0;
    std::vector<std::string> made;
    Batch batch(
        [&](const Input &input, Ahead &) {
            std::unique_lock<std::mutex> hold(lock);
            if (input.path == "0")
                others_done.wait(hold, [&] { return done == n - 1; });
            ++done;
            made.push_back(input.path + "\n");
            others_done.notify_all();
            return named(input);
        },
        3);
    for (std::size_t i = 0; i < n; ++i)
        batch.add({std::to_string(i), ""});
    batch.all_added();
    const std::vector<std::string> got = take_all(batch, n);
    batch.join();
    EXPECT_EQ(got, (std::vector<std::string>{"0\n", "1\n", "2\n", "3\n", "4\n", "5\n"}));
    // Made last of all, so the order taken is not the order made (which of
    // 1 to 5 was made first is the workers' business).
    EXPECT_EQ(made.size(), n);
    EXPECT_EQ(made.back(), "0\n");
}

// With nothing taken, one worker converts ahead() inputs and then waits;
// each report taken lets it convert one more.
TEST(Batch, WorkersStopAtTheBoundAheadOfThePrinting)
{
    constexpr std::size_t n = 12;
    std::atomic<std::size_t> converted{0}, taken{0}, beyond{0};
    std::mutex lock;
    std::condition_variable progress;
    Batch batch(
        [&](const Input &input, Ahead &) {
            const std::size_t i = std::stoul(input.path);
            if (i >= taken.load() + 4)
                ++beyond;
            {
                const std::lock_guard<std::mutex> hold(lock);
                ++converted;
            }
            progress.notify_all();
            return named(input);
        },
        1);
    ASSERT_EQ(batch.ahead(), 4u);
    for (std::size_t i = 0; i < n; ++i)
        batch.add({std::to_string(i), ""});
    batch.all_added();
    // Either the worker stops at the bound, or it has run through them all.
    {
        std::unique_lock<std::mutex> hold(lock);
        progress.wait(hold, [&] { return converted.load() == n || converted.load() == batch.ahead(); });
    }
    while (converted.load() < n && batch.held_back() == 0)
        std::this_thread::yield();
    EXPECT_EQ(converted.load(), 4u);
    Progress off(false);
    for (std::size_t i = 0; i < n; ++i) {
        taken = i;
        std::optional<Report> r = batch.take(i, off, no_time);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->out.at(0), std::to_string(i) + "\n");
        batch.printed(off, 0);
    }
    batch.join();
    EXPECT_EQ(converted.load(), n);
    EXPECT_EQ(beyond.load(), 0u);
}

// A conversion that throws fails the run: take throws what it threw.
TEST(Batch, AWorkersFailureReachesThePrinting)
{
    Batch batch(
        [](const Input &input, Ahead &) -> Report {
            if (input.path == "1")
                throw std::runtime_error("broken");
            return named(input);
        },
        2);
    for (std::size_t i = 0; i < 3; ++i)
        batch.add({std::to_string(i), ""});
    batch.all_added();
    EXPECT_THROW(take_all(batch, 3), std::runtime_error);
    batch.join();
}

// An Ahead that refuses the first offers it gets (the file's turn has not
// come) and then prints them into printed.
struct Recorded final : Ahead {
    std::size_t refuse = 0, offers = 0;
    std::string printed;
    bool separated = false;
    bool write(const std::vector<std::string> &pieces, bool parted) override
    {
        ++offers;
        if (offers <= refuse)
            return false;
        for (const std::string &p : pieces)
            printed += p;
        separated = parted;
        return true;
    }
};

// A summary is held until it reaches a megabyte; refused, it is offered
// again a megabyte on; once printed, each megabyte more is printed as it
// comes; the printed part and the rest are the summary, in order.  The
// summary of a file that fails keeps only what was printed.
TEST(Summary, HeldToAMegabyteThenPrintedAhead)
{
    const std::string block(1000, 'b');
    const FileSteps steps;
    // 4,000 blocks of 1,000 bytes: three megabytes reached.
    for (const std::size_t refuse : {0u, 1u, 3u}) {
        SCOPED_TRACE(refuse);
        Recorded ahead;
        ahead.refuse = refuse;
        Summary summary(true);
        summary.print_ahead(&ahead);
        summary.begin("f.json", true);
        std::string whole = block_heading("f.json");
        for (std::size_t k = 0; k < 4000; ++k) {
            summary.text() += block;
            whole += block;
            summary.block_done();
            if (whole.size() < Summary::hold) {
                ASSERT_EQ(ahead.offers, 0u) << k;
            }
        }
        EXPECT_EQ(ahead.offers, 3u);
        EXPECT_EQ(summary.printed_ahead(), refuse < 3);
        EXPECT_EQ(ahead.printed.empty(), refuse == 3);
        EXPECT_EQ(ahead.separated, refuse < 3);
        // Printed whole megabytes' worth, at most one short of the whole.
        EXPECT_GE(ahead.printed.size() + Summary::hold, whole.size() * (refuse < 3));
        summary.end(steps, {});
        std::string all = ahead.printed;
        for (const std::string &p : summary.rest())
            all += p;
        EXPECT_EQ(all.compare(0, whole.size(), whole), 0);
        EXPECT_EQ(all.substr(whole.size()).rfind("nothing to do", 0), 0u) << all.substr(whole.size());
    }
    Recorded ahead;
    Summary failed;
    failed.print_ahead(&ahead);
    for (std::size_t k = 0; k < 1500; ++k) {
        failed.text() += block;
        failed.block_done();
    }
    ASSERT_EQ(ahead.offers, 1u);
    failed.drop();
    failed.text() += block;
    failed.block_done();
    failed.end(FileSteps(), {});
    EXPECT_TRUE(failed.rest().empty());
}

// The hand-over's consumer is tested from its own thread through the wait
// that runs a callback each time it ends: the callback makes the items,
// so that what the consumer sees depends on no thread's timing.

// An item made after later ones is still taken first: the consumer waits
// for item 0 while 1 and 2 are in.
TEST(Ordered, ItemsAreTakenInOrderWhateverOrderTheyAreMadeIn)
{
    Ordered<int> items;
    items.put(2, 20);
    std::vector<int> made = {1, 0};
    std::size_t calls = 0;
    const std::optional<int> first = items.take(0, std::chrono::milliseconds(1), [&] {
        ++calls;
        if (!made.empty()) {
            items.put(static_cast<std::size_t>(made.front()), made.front() * 10);
            made.erase(made.begin());
        }
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 0);
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(items.take(1), 10);
    EXPECT_EQ(items.take(2), 20);
    items.end(3);
    EXPECT_FALSE(items.take(3));
}

// A consumer that has caught up waits for a group of items, or for the
// last ones when fewer will come.
TEST(Ordered, AConsumerThatCaughtUpWaitsForAGroup)
{
    for (const std::size_t total : {10u, 2u}) {
        SCOPED_TRACE(total);
        Ordered<int> items(Ordered<int>::unbounded, 3);
        items.end(total);
        std::size_t made = 0;
        const std::optional<int> first = items.take(0, std::chrono::milliseconds(1), [&] {
            items.put(made, static_cast<int>(made));
            ++made;
        });
        EXPECT_EQ(first, 0);
        EXPECT_EQ(made, std::min<std::size_t>(total, 3));
    }
}

// A producer of item k waits while k is ahead items beyond the one taken;
// the consumer's move to the next item lets it go on, and stop releases
// every producer.
TEST(Ordered, ProducersWaitAtTheBoundAheadOfTheConsumer)
{
    Ordered<int> items(2);
    EXPECT_TRUE(items.room(0));
    EXPECT_TRUE(items.room(1));
    items.put(0, 0);
    items.put(1, 1);
    // The waits below end when the producer is held back or, if it is not,
    // when its room has answered, so a missing bound fails the test rather
    // than hanging it.
    std::atomic<bool> went_on{false}, answered{false};
    const auto held_or_answered = [&] {
        while (items.held_back() == 0 && !answered.load())
            std::this_thread::yield();
    };
    std::thread producer([&] {
        went_on = items.room(2);
        answered = true;
    });
    held_or_answered();
    EXPECT_EQ(items.take(0), 0);  // still at item 0: 2 is beyond the bound
    EXPECT_EQ(items.held_back(), 1u);
    EXPECT_EQ(items.take(1), 1);
    producer.join();
    EXPECT_TRUE(went_on.load());

    answered = false;
    std::thread stopped([&] {
        went_on = items.room(9);
        answered = true;
    });
    held_or_answered();
    items.stop();
    stopped.join();
    EXPECT_FALSE(went_on.load());
    EXPECT_FALSE(items.take(2));  // stopped: nothing more comes
}

// A failure on either side reaches the other: the consumer's take and
// rethrow throw it, and producers find no room.
TEST(Ordered, AFailureIsCarriedToTheOtherSide)
{
    Ordered<int> from_producer;
    from_producer.put(0, 0);
    from_producer.fail(std::make_exception_ptr(std::runtime_error("made badly")));
    EXPECT_THROW(from_producer.take(0), std::runtime_error);

    Ordered<int> from_consumer(1);
    from_consumer.fail(std::make_exception_ptr(std::runtime_error("written badly")));
    from_consumer.stop();  // the error stays
    EXPECT_FALSE(from_consumer.room(5));
    EXPECT_THROW(from_consumer.rethrow(), std::runtime_error);
}

// A batch's status is its most serious file's: 3, 2, 1, 5, 4, 0.
TEST(Status, TheMostSeriousOfSeveral)
{
    const int order[] = {exit_ok,    exit_would_change, exit_changed_meanwhile,
                         exit_usage, exit_bad_input,    exit_contract};
    for (int a = 0; a < 6; ++a)
        for (int b = 0; b < 6; ++b) {
            SCOPED_TRACE(std::to_string(order[a]) + " and " + std::to_string(order[b]));
            EXPECT_EQ(worse(order[a], order[b]), order[a > b ? a : b]);
        }
}

// A batch's totals, in-process: each report counted as what it was (left
// out, converted and changed or not, failed), only a converted file's
// objects and warnings; the total line in counts alone, "would change"
// for --check, the skipped entries only when there are some.
TEST(Totals, CountEachReportAsWhatItWas)
{
    Report changed, unchanged, failed, skipped;
    changed.converted = changed.changed = true;
    changed.objects = 4;
    changed.warnings = 5;
    changed.partial = true;
    unchanged.converted = true;
    unchanged.objects = 2;
    failed.status = exit_bad_input;
    failed.objects = 7;  // not counted: the file failed
    skipped.skipped = "link";
    Totals t;
    for (const Report *r : {&changed, &unchanged, &failed, &skipped})
        t.add(*r);
    EXPECT_EQ(t.files, 4u);
    EXPECT_EQ(t.converted, 2u);
    EXPECT_EQ(t.changed, 1u);
    EXPECT_EQ(t.failed, 1u);
    EXPECT_EQ(t.skipped, 1u);
    EXPECT_EQ(t.objects, 6u);
    EXPECT_EQ(t.warnings, 5u);
    EXPECT_EQ(t.partial, 1u);
    EXPECT_EQ(total_line(t, false), "4 files: 2 converted (1 changed, 1 unchanged), 1 failed, 1 skipped; "
                                    "6 objects, 5 warnings\n");
    EXPECT_EQ(total_line(t, true), "4 files: 2 converted (1 would change, 1 unchanged), 1 failed, 1 skipped; "
                                   "6 objects, 5 warnings\n");
    Totals one;
    one.add(unchanged);
    EXPECT_EQ(total_line(one, false),
              "1 file: 1 converted (0 changed, 1 unchanged), 0 failed; 2 objects, 0 warnings\n");
}

// A plan made from a command line, as igrp-convert makes it.
class Job : public ::testing::Test {
protected:
    Plan plan(const std::vector<std::string> &args)
    {
        options = tooltest::parsed(args);
        return make_plan(options);
    }
    Report convert(const Plan &p, const std::string &path) { return FileJob(p, Input{path, ""}).run(); }
    static std::string joined(const Report &r) { return tooltest::joined(r); }

    igrp::options::Options options;
    const std::string model = examples + "/regroup/before.json";
};

// The route a command line's output takes, decided once by the plan:
// what standard output carries, the warnings, the progress line, and
// where -o's file is written, meanwhile or after the conversion.
TEST_F(Job, TheOutputRouteIsDecidedOnce)
{
    using Shown = Route::Shown;
    struct Case {
        std::vector<std::string> options;
        Shown shown;
        bool warnings, progress;
        const char *file;  // -o FILE, or null
        bool meanwhile;
        bool in_place;
    };
    const Case cases[] = {
        {{}, Shown::summary, true, true, nullptr, false, false},
        {{"--json"}, Shown::model, true, true, nullptr, false, false},
        {{"-o", "-"}, Shown::model, true, true, nullptr, false, false},
        {{"-q", "--json"}, Shown::model, false, false, nullptr, false, false},
        {{"-o", "out.json"}, Shown::summary, true, true, "out.json", true, false},
        {{"--json", "-o", "out.json"}, Shown::model, true, true, "out.json", false, false},
        {{"-q", "-o", "out.json"}, Shown::quiet, false, false, "out.json", true, false},
        {{"--report=json"}, Shown::report, true, false, nullptr, false, false},
        {{"--report=json", "--check"}, Shown::report, false, false, nullptr, false, false},
        {{"--report=json", "-o", "out.json"}, Shown::report, true, false, "out.json", true, false},
        {{"--check"}, Shown::check, false, true, nullptr, false, false},
        {{"--check", "-q"}, Shown::quiet, false, false, nullptr, false, false},
        {{"-q"}, Shown::quiet, false, false, nullptr, false, false},
        {{"-i"}, Shown::summary, true, true, nullptr, false, true},
        {{"-i", "-q"}, Shown::quiet, false, false, nullptr, false, true},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{"--library", IGRP_LIBRARY_FILE};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"7.0-8.0", model});
        std::string shown_args;
        for (const std::string &o : c.options)
            shown_args += o + " ";
        SCOPED_TRACE(shown_args);
        const Plan p = plan(args);
        EXPECT_EQ(p.route.shown, c.shown);
        EXPECT_EQ(p.route.warnings, c.warnings);
        EXPECT_EQ(p.route.progress, c.progress);
        EXPECT_EQ(p.route.file.value_or(""), c.file ? c.file : "");
        EXPECT_EQ(p.route.file_meanwhile, c.meanwhile);
        EXPECT_EQ(p.route.in_place, c.in_place);
    }
}

TEST_F(Job, ASummaryPerObjectAndTheTotal)
{
    const Plan p = plan({"--library", IGRP_LIBRARY_FILE, "--color=never", "7.0-8.0", model});
    const Report r = convert(p, model);
    EXPECT_EQ(r.status, exit_ok);
    EXPECT_TRUE(r.converted);
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.separated);  // one file: no block to part from another
    const std::string text = joined(r);
    const std::string total = "\nconverted " + std::to_string(r.objects) +
                              " objects with igrp_params_convert_70_to_80: ";
    const std::size_t last = text.rfind('\n', text.size() - 2);
    ASSERT_NE(last, std::string::npos) << text;
    EXPECT_EQ(text.substr(last, total.size()), total) << text;  // the total ends it
    EXPECT_NE(text.find("  changed  "), std::string::npos) << text;
}

TEST_F(Job, CheckNamesAFileThatWouldChange)
{
    const Plan p = plan({"--library", IGRP_LIBRARY_FILE, "--check", "7.0-8.0", model});
    const Report r = convert(p, model);
    EXPECT_EQ(r.status, exit_would_change);
    EXPECT_EQ(joined(r), model + "\n");
    EXPECT_EQ(r.err, "");

    const Plan after = plan({"--library", IGRP_LIBRARY_FILE, "--check", "7.0-8.0", model});
    const std::string converted = examples + "/regroup/after.json";
    const Report same = convert(after, converted);
    EXPECT_EQ(same.status, exit_ok);
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.out.empty());
}

// --check stops at the first object that changed.  In the example r1
// changes and the host warns four times converting r2, once converting r3
// (which does not change): the warnings counted tell which objects were
// converted.
TEST_F(Job, CheckConvertsNoObjectAfterOneThatChanged)
{
    const struct {
        std::vector<std::string> args;
        std::size_t objects, warnings;
        int status;
    } cases[] = {
        {{"-q"}, 4, 5, exit_ok},                                                     // every object converted
        {{"--check"}, 4, 0, exit_would_change},                                      // r1 changed: no more
        {{"--check", "--object", "r3", "--object", "r2"}, 2, 4, exit_would_change},  // r2 changed: r3 not converted
        // r3 does not change, so it is converted whole; the file would
        // still change, by the layout the step records.
        {{"--check", "--object", "r3"}, 1, 1, exit_would_change},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--library", IGRP_LIBRARY_FILE};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"7.0-8.0", model});
        SCOPED_TRACE(c.args.front() + " " + std::to_string(c.args.size()));
        const Report r = convert(plan(args), model);
        EXPECT_EQ(r.objects, c.objects);
        EXPECT_EQ(r.warnings, c.warnings);
        EXPECT_EQ(r.status, c.status);
    }
}

// A folder's entry that the walk left out (not a regular file) is named
// with what it is; --check fails for it (bad input), since it could not
// look at it, and the summary says it was skipped.
TEST_F(Job, AFoldersEntryLeftOutIsSaidSo)
{
    const struct {
        const char *kind, *why;
    } kinds[] = {{"link", "links in a folder are not followed"},
                 {"socket", "not a regular file"},
                 {"FIFO", "not a regular file"}};
    const auto entry = [](const char *kind) {
        Input in{"models/entry.json", ""};
        in.skipped = kind;
        return in;
    };
    // One plan at a time: a plan reads the fixture's options.
    const Plan check = plan({"--library", IGRP_LIBRARY_FILE, "--check", "7.0-8.0", model});
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        const Report r = FileJob(check, entry(k.kind)).run();
        EXPECT_EQ(r.status, exit_bad_input);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err, "igrp-convert: models/entry.json: not checked: a " + std::string(k.kind) + " (" + k.why +
                             ")\n");
    }
    const Plan summary = plan({"--library", IGRP_LIBRARY_FILE, "--color=never", "7.0-8.0", model});
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.kind);
        const Report r = FileJob(summary, entry(k.kind)).run();
        EXPECT_EQ(r.status, exit_ok);
        EXPECT_EQ(joined(r), "skipped: " + std::string(k.kind) + " (" + k.why + ")\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(Job, BadInputAndABrokenContractEndTheFilesWork)
{
    const Plan p = plan({"--library", IGRP_LIBRARY_FILE, "7.0-8.0", model});
    const Report missing = convert(p, examples + "/no-such-file.json");
    EXPECT_EQ(missing.status, exit_bad_input);
    EXPECT_FALSE(missing.converted);
    EXPECT_EQ(missing.err.rfind("igrp-convert: " + examples + "/no-such-file.json: ", 0), 0u) << missing.err;

    const Report refused = FileJob(p, Input{"x", "x: no model files (*.json) in this folder"}).run();
    EXPECT_EQ(refused.status, exit_bad_input);
    EXPECT_EQ(refused.err, "igrp-convert: x: no model files (*.json) in this folder\n");

    const Plan leaky = plan({"--library", IGRP_LEAKY_LIBRARY, "11.5-12.0", model});
    const Report broken = convert(leaky, model);
    EXPECT_EQ(broken.status, exit_contract);
    EXPECT_FALSE(broken.converted);
    EXPECT_NE(broken.err.find(": contract violation: igrp_parameters_11_5_to_12_0_convert: "), std::string::npos)
        << broken.err;
    EXPECT_NE(broken.err.find("the library broke the host's calling contract; nothing written\n"),
              std::string::npos);
}

// A file large enough that its load gives back its text as it goes,
// refused by a value of its last object: the message is the one of the
// whole text, read back from the file the job holds open to the load's
// end.
TEST_F(Job, ALargeFileRefusedAtItsEndSaysWhatTheWholeTextSays)
{
    std::string text = "{\"objects\": [\n";
    const int objects = 40000;  // about 12 MB
    for (int i = 0; i < objects; ++i)
        text += std::string(i ? ",\n" : "") + "{\"name\": \"r" + std::to_string(i) +
                "\", \"model\": \"igrp_router\", \"attributes\": {\"IGRP Start Time\": " +
                (i + 1 < objects ? "2.5" : "\"soon\"") + ", \"Note\": \"" + std::string(240, 'n') + "\"}}";
    text += "\n]}\n";
    std::string expected;
    {
        velk::Host host;
        igrp::model_json::define_attributes(host);
        try {
            igrp::model_json::load_model(std::string_view(text), host);
        } catch (const igrp::model_json::BadInput &e) {
            expected = e.describe();
        }
    }
    ASSERT_NE(expected.find("$.objects[39999]"), std::string::npos) << expected;
    std::string path = ::testing::TempDir() + "large-XXXXXX.json";
    const int fd = mkstemps(path.data(), 5);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    const Report r = convert(plan({"--library", IGRP_LIBRARY_FILE, "-q", "7.0-8.0", path}), path);
    unlink(path.c_str());
    EXPECT_EQ(r.status, exit_bad_input);
    EXPECT_EQ(r.err, "igrp-convert: " + path + ": " + expected + "\n");
}

}  // namespace

namespace {

// What a pseudo-terminal's other side received so far.
std::string drain(int master)
{
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    return got;
}

}  // namespace

// At most ten redraws a second however often the line is cleared (after
// each file's output), on a clock the test moves; each line cut to the
// terminal's width, asked again after SIGWINCH.
TEST(Progress, TenRedrawsASecondCutToTheWidth)
{
    int master = -1, slave = -1;
    struct winsize ws {};
    ws.ws_col = 30;
    ws.ws_row = 10;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    struct termios raw {};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::chrono::steady_clock::time_point now{};
    Progress progress(true, slave, [&] { return now; });
    // 1,000 files in 2 s, the line cleared after each; what the terminal
    // received read as it goes, so that no write waits for room.
    fcntl(slave, F_SETFL, O_NONBLOCK);
    std::string seen;
    for (int i = 0; i < 1000; ++i) {
        progress.draw(static_cast<std::size_t>(i), 1000, 40000, 0, i * 0.002);
        progress.clear();
        now += std::chrono::milliseconds(2);
        seen += drain(master);
    }
    std::size_t redraws = 0;
    for (std::size_t at = 0; (at = seen.find("files,", at)) != std::string::npos; ++at)
        ++redraws;
    EXPECT_GE(redraws, 19u);
    EXPECT_LE(redraws, 21u);
    // Each line: "\r\e[K" and at most 29 columns of text.
    const auto longest = [](const std::string &text) {
        std::size_t most = 0;
        for (std::size_t at = 0; (at = text.find("\r\033[K", at)) != std::string::npos; at += 4) {
            const std::size_t end = std::min(text.find('\r', at + 1), text.size());
            most = std::max(most, end - at - 4);
        }
        return most;
    };
    EXPECT_EQ(longest(seen), 29u) << seen;

    ws.ws_col = 12;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &ws), 0);
    ASSERT_EQ(raise(SIGWINCH), 0);
    now += std::chrono::seconds(1);
    progress.draw(1000, 1000, 40000, 0, 2.0);
    progress.clear();
    EXPECT_EQ(longest(drain(master)), 11u);
    close(slave);
    close(master);
}
