// SPDX-License-Identifier: MIT
// comparison.hpp - what a conversion changed in each object, and the
// summary's block of each: made from a copy of the object taken just
// before its conversion, on the converting thread or, for a large model,
// on a thread of its own.
#ifndef IGRP_TOOLS_COMPARISON_HPP
#define IGRP_TOOLS_COMPARISON_HPP

#include "velk/host.hpp"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace igrp::command {

// From this size on, a model's objects are compared on a thread of their
// own (for small files the thread would cost more than it saves).
constexpr std::size_t background_comparison_from = std::size_t(4) << 20;

// Whether the converted objects changed, and with summary the summary's
// block of each (its heading, then a line for each attribute path the
// chain added, changed or removed, in colour when color is true; or "no
// change"), worked out from a copy of each object taken just before its
// conversion (a conversion writes only its target): the model is never
// held twice, nor the changes beside their lines.
struct Comparison {
    std::vector<std::string> *summary = nullptr;  // null: only whether any changed
    std::string from;                             // " from SOURCE", or ""
    bool color = false;
    bool changed = false;
    std::size_t changed_objects = 0;
    // When given: each changed object's name and the paths that changed
    // (as the host spells them, nothing escaped), for --report=json.
    std::vector<std::pair<std::string, std::vector<std::string>>> *paths = nullptr;

    // Object id, converted, against before, its copy from before that.
    void object(const velk::Host &host, velk::ObjectId id, const velk::Row &before);
};

// A large model's copies and comparisons, made on a thread of their own
// while the objects are converted: the thread copies each target before
// its conversion begins (the converting thread waits for the copy of the
// one it is to convert) and compares it once its conversion is over, and
// frees the copy, so that the copies are made and freed on one thread.
// It reads the host only: the objects it copies are not being converted
// yet, those it compares are converted for good.  It keeps up to 16
// copies ahead, and sleeps until 8 more conversions are over, so that
// neither thread makes a system call per object.
class BackgroundComparison {
public:
    BackgroundComparison(const velk::Host &host, const std::vector<velk::ObjectId> &targets,
                         Comparison &comparison)
        : thread_([this, &host, &targets, &comparison] { run(host, targets, comparison); })
    {
    }
    BackgroundComparison(const BackgroundComparison &) = delete;
    BackgroundComparison &operator=(const BackgroundComparison &) = delete;
    ~BackgroundComparison()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        thread_side_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Waits until target t (an index in the targets) is copied.  False
    // when the thread failed (finish throws what it threw).
    bool copied(std::size_t t)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (t < copied_ || failed_)
            return !failed_;
        converter_waits_ = true;
        converter_side_.wait(hold, [&] { return t < copied_ || failed_; });
        converter_waits_ = false;
        return !failed_;
    }
    // The first n targets are converted.
    void converted(std::size_t n)
    {
        bool wake;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            converted_ = n;
            wake = thread_waits_ && converted_ >= wanted_;
        }
        if (wake)
            thread_side_.notify_one();
    }
    // Waits until every target is compared; throws what the thread threw.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            all_converted_ = true;
        }
        thread_side_.notify_all();
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr std::size_t ahead = 16, batch = 8;

    void run(const velk::Host &host, const std::vector<velk::ObjectId> &targets, Comparison &comparison);

    std::mutex lock_;
    std::condition_variable thread_side_;     // more converted, or the end
    std::condition_variable converter_side_;  // another copy made
    std::size_t copied_ = 0, converted_ = 0, wanted_ = 0;
    bool thread_waits_ = false, converter_waits_ = false;
    bool all_converted_ = false, stop_ = false, failed_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the rest is set up
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_COMPARISON_HPP
