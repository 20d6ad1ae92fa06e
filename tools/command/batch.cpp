// SPDX-License-Identifier: MIT
// batch.cpp - the workers, the walk beside them, and the printing of the
// reports in input order.
#include "batch.hpp"

#include "file_writer.hpp"
#include "term.hpp"

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

namespace igrp::command {

namespace {

// -j's default: the processors this process may run on.
unsigned processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// The C library's allocator gives the top of a thread's heap back to the
// system once 128 KB of it are free, and takes it back page fault by page
// fault; with a file converted per thread, each file of a batch did that
// again (in a -j run over 2,000 files three times the page faults of
// -j 1, and as many madvise calls as files, each a TLB shootdown on every
// core of the process).  For a batch, blocks of up to 4 MB come from the
// heap and up to 8 MB of free memory at its top is kept (glibc's own ratio
// of the two), so that the next file reuses what the last one freed;
// larger blocks are mapped and unmapped as before.  A single file is left
// as it was: there the heap's blocks would be kept beside the model's
// (a 5 MB model's peak grew from 19 to 25 MB).  Not when the user tuned
// the allocator through the environment.
void tune_allocator()
{
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if ((tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_TRIM_THRESHOLD_") ||
        std::getenv("MALLOC_MMAP_THRESHOLD_"))
        return;
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

}  // namespace

void Batch::add(files::Input input)
{
    {
        const std::lock_guard<std::mutex> hold(lock_);
        inputs_.push_back(std::move(input));
    }
    more_.notify_one();
    if (workers_.size() < jobs_) {
        try {
            workers_.emplace_back(&Batch::work, this);
        } catch (const std::system_error &) {
            if (workers_.empty())
                throw;  // no thread at all: the run fails
            // Else the workers there are take the rest.
        }
    }
}

void Batch::all_added()
{
    std::size_t inputs;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        all_known_ = true;
        // On the walk's thread, which alone adds workers: without one, no
        // report comes.
        inputs = workers_.empty() ? 0 : inputs_.size();
    }
    more_.notify_all();
    reports_.end(inputs);
}

// The way a worker's file prints ahead: only once it is at the head.
class Batch::FileAhead final : public Ahead {
public:
    FileAhead(Batch &batch, std::size_t i) : batch_(batch), i_(i) {}
    bool write(const std::vector<std::string> &pieces, bool separated) override
    {
        return batch_.write_ahead(i_, pieces, separated);
    }

private:
    Batch &batch_;
    std::size_t i_;
};

std::optional<Report> Batch::take(std::size_t i, Progress &progress, const std::function<double()> &seconds)
{
    {
        // Every file before i is printed: i may print ahead.
        const std::lock_guard<std::mutex> printing(print_lock_);
        head_ = i;
        head_printing_ = false;
    }
    return reports_.take(i, std::chrono::milliseconds(100), [&] {
        const std::lock_guard<std::mutex> printing(print_lock_);
        if (head_printing_)
            return;  // the head's output, not the progress line
        const std::lock_guard<std::mutex> hold(lock_);
        draw(progress, seconds());
    });
}

void Batch::print_ahead(Printer &printer, Progress &progress)
{
    const std::lock_guard<std::mutex> printing(print_lock_);
    printer_ = &printer;
    progress_ = &progress;
}

bool Batch::write_ahead(std::size_t i, const std::vector<std::string> &pieces, bool separated)
{
    // A file not at the head is told so at once, not after the head's
    // writes (one that becomes the head meanwhile is offered more later).
    if (i != head_.load())
        return false;
    const std::lock_guard<std::mutex> printing(print_lock_);
    if (!printer_ || i != head_.load())
        return false;
    if (!head_printing_)
        progress_->clear();
    head_printing_ = true;
    printer_->ahead(pieces, separated);
    return true;
}

void Batch::printed(Progress &progress, double seconds)
{
    const std::lock_guard<std::mutex> hold(lock_);
    draw(progress, seconds);
}

void Batch::join()
{
    for (std::thread &t : workers_)
        if (t.joinable())
            t.join();
}

void Batch::work()
{
    for (;;) {
        std::unique_lock<std::mutex> hold(lock_);
        const std::size_t i = next_++;
        more_.wait(hold, [&] { return i < inputs_.size() || all_known_; });
        if (i >= inputs_.size())
            return;
        const files::Input &input = inputs_[i];
        hold.unlock();
        // At most ahead_ reports wait to be printed: a slow reader of
        // standard output holds the workers back, not the memory.
        if (!reports_.room(i))
            return;
        Report r;
        try {
            FileAhead ahead(*this, i);
            r = convert_(input, ahead);
        } catch (...) {
            reports_.fail(std::current_exception());
            return;
        }
        hold.lock();
        ++done_;
        objects_done_ += r.objects;
        failed_done_ += !r.converted && r.skipped.empty();
        hold.unlock();
        reports_.put(i, std::move(r));
    }
}

void Batch::draw(Progress &progress, double seconds) const
{
    progress.draw(done_, inputs_.size(), objects_done_, failed_done_, seconds);
}

namespace {

// The inputs that plan's PATHs name, in the shard asked for, each handed
// to found.
void collect(const Plan &plan, const files::InputSink &found)
{
    files::collect_inputs(
        plan.paths,
        [&plan, &found](files::Input input) {
            if (in_shard(plan, input.path))
                found(std::move(input));
        },
        plan.route.in_place,
        [](const std::string &line) { std::fputs(error_lines(line).c_str(), stderr); });
}

// Hands the inputs that plan's PATHs name on to batch, on a thread of
// their own (returned), so that reports are printed, and let go, while
// the walk goes on.  What the walk threw is kept in failed.
std::thread walk(const Plan &plan, Batch &batch, std::exception_ptr &failed)
{
    return std::thread([&plan, &batch, &failed] {
        try {
            collect(plan, [&batch](files::Input input) { batch.add(std::move(input)); });
        } catch (...) {
            failed = std::current_exception();
        }
        batch.all_added();
    });
}

Report convert_file(const Plan &plan, const files::Input &input, Ahead &ahead)
{
    return FileJob(plan, input, &ahead).run();
}

// The single file's way of printing ahead: straight through the printer,
// its turn being always come.
class PrinterAhead final : public Ahead {
public:
    explicit PrinterAhead(Printer &printer) : printer_(printer) {}
    bool write(const std::vector<std::string> &pieces, bool separated) override
    {
        printer_.ahead(pieces, separated);
        return true;
    }

private:
    Printer &printer_;
};

// The folders of the files renamed, flushed once at the end of the run:
// the renames are on the disk before the run reports success.
int flush_renames()
{
    try {
        files::flush_folders();
        return exit_ok;
    } catch (const files::Error &e) {
        std::fputs(error_lines(e.message).c_str(), stderr);
        return exit_usage;
    }
}

// One file, converted on this thread: no worker to wait for, and the main
// heap grows in large steps, where a thread's own grows a page at a time
// (one system call for each 4 KiB of a large model).
int run_one(const Plan &plan)
{
    std::vector<files::Input> inputs;
    collect(plan, [&inputs](files::Input input) { inputs.push_back(std::move(input)); });
    const options::Options &o = plan.options;
    Printer printer(plan.route.shown == Route::Shown::report, o.check);
    PrinterAhead ahead(printer);
    int status = exit_ok;
    Totals totals;
    for (const files::Input &input : inputs) {
        const Report r = convert_file(plan, input, ahead);
        status = worse(status, printer.print(r));
        totals.add(r);
    }
    status = worse(status, flush_renames());
    return plan.route.shown == Route::Shown::report ? printer.print_totals(totals, status) : status;
}

}  // namespace

int run(const Plan &plan, const std::function<double()> &seconds)
{
    if (!plan.batch)
        return run_one(plan);
    tune_allocator();
    const options::Options &o = plan.options;
    Printer printer(plan.route.shown == Route::Shown::report, o.check, true);
    // Drawn once more than one input is known.
    Progress progress(plan.route.progress && term::capable_terminal(STDERR_FILENO));
    Batch batch([&plan](const files::Input &input, Ahead &ahead) { return convert_file(plan, input, ahead); },
                o.jobs ? o.jobs : std::min(processors(), options::max_jobs));
    // Before the first worker starts: the first file prints ahead from
    // its first megabyte on.
    batch.print_ahead(printer, progress);
    std::exception_ptr walk_failed;
    std::thread walker = walk(plan, batch, walk_failed);
    Totals totals;
    int status = exit_ok;
    try {
        for (std::size_t i = 0;; ++i) {
            std::optional<Report> r = batch.take(i, progress, seconds);
            if (!r)
                break;
            progress.clear();
            status = worse(status, printer.print(*r));
            totals.add(*r);
            r.reset();  // freed before the progress is drawn again
            batch.printed(progress, seconds());
        }
    } catch (...) {
        // A worker's failure: the walk and the workers end first.
        walker.join();
        batch.join();
        progress.clear();
        throw;
    }
    walker.join();
    batch.join();
    progress.clear();
    if (walk_failed)
        std::rethrow_exception(walk_failed);
    status = worse(status, flush_renames());
    if (plan.route.shown == Route::Shown::report)
        return printer.print_totals(totals, status);
    std::fputs(total_line(totals, o.check).c_str(), stderr);
    std::fflush(stderr);
    return status;
}

}  // namespace igrp::command
