// SPDX-License-Identifier: MIT
// ordered.hpp - items handed over in order: producers make items 0, 1,
// 2, ... in any order, one consumer takes them in order, and the work ahead
// of the consumer is bounded.  The batch's reports (made by its workers,
// printed in input order) and the objects that -o writes while they are
// converted go through it.
#ifndef IGRP_TOOLS_ORDERED_HPP
#define IGRP_TOOLS_ORDERED_HPP

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

namespace igrp::command {

// Item k is made once (put), taken once, in order of k.  A producer asks
// for room before it makes item k: it waits while k is ahead items or more
// beyond the one the consumer takes.  A consumer that has caught up sleeps
// until group more items are ready (or no more will come), not woken for
// each.  stop() abandons the hand-over: every wait ends at once and finds
// nothing.  fail() does the same, keeping an error that take() and
// rethrow() throw on the other side.  Items taken are freed on the
// consumer's thread.
template <class T>
class Ordered {
public:
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    explicit Ordered(std::size_t ahead = unbounded, std::size_t group = 1) : ahead_(ahead), group_(group) {}
    Ordered(const Ordered &) = delete;
    Ordered &operator=(const Ordered &) = delete;

    // --- producers ---------------------------------------------------------
    // Waits until item k is within the bound; false once stopped.
    bool room(std::size_t k)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!stopped_ && !within(k)) {
            ++held_back_;
            room_.wait(hold, [&] { return stopped_ || within(k); });
            --held_back_;
        }
        return !stopped_;
    }

    // Item k is made; the consumer is woken when what it waits for is in.
    void put(std::size_t k, T item)
    {
        bool wake;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            if (k < base_)
                return;  // not wanted any more
            while (slots_.size() <= k - base_)
                slots_.emplace_back();
            slots_[k - base_].emplace(std::move(item));
            while (ready_ - base_ < slots_.size() && slots_[ready_ - base_])
                ++ready_;
            wake = consumer_waits_ && woken();
        }
        if (wake)
            ready_side_.notify_one();
    }

    // There are n items in all: a take of item n or later finds nothing.
    void end(std::size_t n)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            end_ = n;
        }
        ready_side_.notify_all();
    }

    // Abandons the hand-over: waits end and find nothing.
    void stop() { fail(nullptr); }

    // Abandons it with error, which take and rethrow throw.
    void fail(std::exception_ptr error)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopped_ = true;
            if (!error_)
                error_ = std::move(error);
        }
        room_.notify_all();
        ready_side_.notify_all();
    }

    // --- the consumer --------------------------------------------------------
    // Moves on to item k (the bound counts from it) and waits for it;
    // nullopt when it will not come (past the end, or stopped).  Throws the
    // error that fail kept.
    std::optional<T> take(std::size_t k) { return take(k, std::chrono::milliseconds::zero(), [] {}); }

    // The same, running meanwhile (without the lock) each time the wait
    // ends, at least every period, until the item comes.
    template <class Meanwhile>
    std::optional<T> take(std::size_t k, std::chrono::milliseconds period, Meanwhile meanwhile)
    {
        std::unique_lock<std::mutex> hold(lock_);
        move_to(k);
        want_ = k;
        const auto in = [&] { return stopped_ || woken(); };
        if (!stopped_ && ready_ <= k && k < end_) {
            consumer_waits_ = true;
            while (!in()) {
                if (period == std::chrono::milliseconds::zero()) {
                    ready_side_.wait(hold, in);
                    break;
                }
                ready_side_.wait_for(hold, period, in);
                hold.unlock();
                meanwhile();
                hold.lock();
            }
            consumer_waits_ = false;
        }
        if (error_)
            std::rethrow_exception(error_);
        if (stopped_ || ready_ <= k)
            return std::nullopt;
        std::optional<T> &slot = slots_[k - base_];  // made: ready_ is past it
        std::optional<T> item(std::in_place, std::move(*slot));
        slot.reset();
        return item;
    }

    // Whether the hand-over was abandoned (stop or fail).
    bool stopped()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return stopped_;
    }

    // Throws the error that fail kept, if any.
    void rethrow()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        if (error_)
            std::rethrow_exception(error_);
    }

    // The producers waiting for room.
    std::size_t held_back()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        return held_back_;
    }

private:
    bool within(std::size_t k) const { return k < taken_ || k - taken_ < ahead_; }

    // What ends the consumer's wait for item want_: it is ready with a group
    // more (or all that will come), or it will not come.
    bool woken() const
    {
        if (want_ >= end_)
            return true;
        const std::size_t enough = end_ - want_ < group_ ? end_ : want_ + group_;
        return ready_ > want_ && ready_ >= enough;
    }

    // The consumer is at item k (it takes them in order): the items before
    // it are dropped, and the producers held back are woken when the bound
    // moved.
    void move_to(std::size_t k)
    {
        for (; base_ < k && !slots_.empty(); ++base_)
            slots_.pop_front();
        if (base_ < k)
            base_ = k;
        if (ready_ < base_)
            ready_ = base_;
        while (ready_ - base_ < slots_.size() && slots_[ready_ - base_])
            ++ready_;
        const bool moved = k > taken_;
        taken_ = k;
        if (moved && held_back_)
            room_.notify_all();
    }

    const std::size_t ahead_, group_;
    std::mutex lock_;
    std::condition_variable room_;        // the consumer moved on, or stopped
    std::condition_variable ready_side_;  // items ready, the end known, or stopped
    std::deque<std::optional<T>> slots_;  // items base_, base_ + 1, ...
    std::size_t base_ = 0;                // the first item not dropped
    std::size_t ready_ = 0;               // the items before it are all made
    std::size_t taken_ = 0;               // the item the consumer is at
    std::size_t want_ = 0;                // the item it waits for
    std::size_t end_ = unbounded;         // the number of items, once known
    std::size_t held_back_ = 0;
    bool consumer_waits_ = false;
    bool stopped_ = false;
    std::exception_ptr error_;
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_ORDERED_HPP
