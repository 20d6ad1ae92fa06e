// SPDX-License-Identifier: MIT
// batch.hpp - a run over its inputs: the walk hands them on as it finds
// them, workers convert them, each with a host of its own, and the
// reports are printed in input order, with the total line of a batch.
#ifndef IGRP_TOOLS_BATCH_HPP
#define IGRP_TOOLS_BATCH_HPP

#include "file_job.hpp"
#include "input_walk.hpp"
#include "ordered.hpp"
#include "plan.hpp"
#include "printer.hpp"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace igrp::command {

// The work on one input (FileJob's, or a test's), with the way its
// standard output is printed while the work goes on.
using Convert = std::function<Report(const files::Input &, Ahead &ahead)>;

// The inputs, the workers that convert them and their reports, shared by
// the walk (which adds the inputs), the workers and the printing thread.
// The inputs are looked for while the first ones are converted and
// printed.  Workers take them in order (a worker is started with each of
// the first inputs, up to jobs); their reports go through an Ordered
// hand-over, which the printing thread takes them from in input order,
// at most ahead() inputs beyond the one being printed.
//
// The file at the head (the one the printing thread waits for, every
// file before it printed) may print its standard output ahead of its
// report, from its worker, under the printing lock (print_ahead); the
// others' Ahead says not yet, and they hold it (at most ahead() files).
// The progress line is not drawn while the head prints so.
//
// The inputs and the counts are used under the lock but an input that a
// worker took, which it reads without it (a deque that grows keeps its
// elements in place).  Lock order: the printing lock, then the lock.
class Batch {
public:
    Batch(Convert convert, unsigned jobs)
        : convert_(std::move(convert)), jobs_(jobs), ahead_(4 * std::size_t(jobs)), reports_(ahead_)
    {
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    ~Batch()
    {
        reports_.stop();
        join();
    }

    // The walk hands on one input.
    void add(files::Input input);

    // The walk is over: workers without an input return, and take learns
    // the total.
    void all_added();

    // Waits for the report of input i and takes it, the progress redrawn
    // while it waits; nullopt once every input is known and there is no
    // input i (or no worker to convert it).  Throws what a worker's
    // conversion threw.
    std::optional<Report> take(std::size_t i, Progress &progress, const std::function<double()> &seconds);

    // A report taken was printed: the progress is drawn again.
    void printed(Progress &progress, double seconds);

    // From now on the file at the head prints ahead through printer, the
    // progress cleared first.  Without it, every file's output comes with
    // its report.
    void print_ahead(Printer &printer, Progress &progress);

    // Called once all_added was.
    void join();

    // Inputs taken beyond the one being printed, at most.
    std::size_t ahead() const { return ahead_; }
    // The workers waiting for the printing to move on.
    std::size_t held_back() { return reports_.held_back(); }

private:
    class FileAhead;
    void work();
    void draw(Progress &progress, double seconds) const;
    bool write_ahead(std::size_t i, const std::vector<std::string> &pieces, bool separated);

    const Convert convert_;
    const unsigned jobs_;
    const std::size_t ahead_;  // inputs taken beyond the one being printed, at most
    std::mutex lock_;
    std::condition_variable more_;  // an input was added, or all are known
    std::deque<files::Input> inputs_;
    bool all_known_ = false;
    std::size_t next_ = 0;
    std::size_t done_ = 0, objects_done_ = 0, failed_done_ = 0;
    Ordered<Report> reports_;
    std::vector<std::thread> workers_;  // added to by the walk only
    // The printing lock, and under it: where the head prints ahead, the
    // head, and whether it began to.
    std::mutex print_lock_;
    Printer *printer_ = nullptr;
    Progress *progress_ = nullptr;
    // Also read without the lock, so that a file not at the head is told
    // so without waiting for the head's writes.
    std::atomic<std::size_t> head_{0};
    bool head_printing_ = false;
};

// Runs plan over its inputs, the reports printed as they come in input
// order; seconds tells the time since the run began.  Returns the exit
// status of the run.
int run(const Plan &plan, const std::function<double()> &seconds);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_BATCH_HPP
