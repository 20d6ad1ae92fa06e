// SPDX-License-Identifier: MIT
// background_write.hpp - a model file written on a thread of its own while
// its objects are converted.
#ifndef IGRP_TOOLS_BACKGROUND_WRITE_HPP
#define IGRP_TOOLS_BACKGROUND_WRITE_HPP

#include "velk/host.hpp"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace igrp::command {

// -o FILE: the model written while the objects are converted, on a
// thread of its own, each object once its conversion is done (a
// conversion writes only its target and reads its source); the file is
// replaced only when the conversions are over and kept the calling
// contract, else the temporary file is removed.  The thread reads the
// host only, and only objects that no conversion will write again.
class BackgroundWrite {
public:
    // layout: what the file records as its layout (empty: none).
    BackgroundWrite(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path,
                    const std::string &layout)
        : thread_([this, &host, &ids, path, layout] { run(host, ids, path, layout); })
    {
    }
    BackgroundWrite(const BackgroundWrite &) = delete;
    BackgroundWrite &operator=(const BackgroundWrite &) = delete;
    ~BackgroundWrite()
    {
        abandon();
        if (thread_.joinable())
            thread_.join();
    }

    // The first upto objects of ids are converted for good; all is true
    // with the last of them.
    void ready(std::size_t upto, bool all = false)
    {
        bool wake;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ready_ = upto;
            wake = waiting_ && (all || ready_ >= wanted_);
            if (all)
                wanted_ = 0;
        }
        if (wake)
            changed_.notify_all();
    }
    // Stops the write: the file stays as it was.
    void abandon()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            abandoned_ = true;
        }
        changed_.notify_all();
    }
    // Waits for the end of the write (from then on the thread no longer
    // reads the host); throws what it threw.
    void finish()
    {
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    struct Abandoned {};

    void run(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path,
             const std::string &layout);
    // Waits for object k.  The thread writes faster than objects are
    // converted: once it has caught up, it sleeps until a few more are
    // ready, not woken for each.
    void wait_for(std::size_t k);

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t ready_ = 0;
    std::size_t wanted_ = 1;  // what wakes the thread; 0 once all are ready
    bool waiting_ = false;
    bool abandoned_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the rest is set up
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_BACKGROUND_WRITE_HPP
