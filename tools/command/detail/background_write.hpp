// SPDX-License-Identifier: MIT
// background_write.hpp - a model file written on a thread of its own while
// its objects are converted.
#ifndef IGRP_TOOLS_BACKGROUND_WRITE_HPP
#define IGRP_TOOLS_BACKGROUND_WRITE_HPP

#include "velk/host.hpp"

#include "ordered.hpp"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace igrp::command {

// -o FILE: the model written while the objects are converted, on a
// thread of its own, each object once its conversion is done (a
// conversion writes only its target and reads its source); the file is
// replaced only when the conversions are over and kept the calling
// contract, else the temporary file is removed.  The thread reads the
// host only, and only objects that no conversion will write again: the
// converted objects are handed to it in file order through an Ordered
// hand-over, which holds nothing but their number.  The thread writes
// faster than objects are converted: once it has caught up, it sleeps
// until group more are ready, not woken for each.
class BackgroundWrite {
public:
    static constexpr std::size_t group = 64;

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
    // with the last of them.  On the converting thread.
    void ready(std::size_t upto, bool all = false)
    {
        for (; ready_ < upto; ++ready_)
            converted_.put(ready_, Converted{});
        if (all)
            converted_.end(upto);
    }
    // Stops the write: the file stays as it was.
    void abandon() { converted_.stop(); }
    // Waits for the end of the write (from then on the thread no longer
    // reads the host); throws what it threw.
    void finish()
    {
        thread_.join();
        converted_.rethrow();
    }

private:
    struct Converted {};
    struct Abandoned {};

    void run(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path,
             const std::string &layout);

    Ordered<Converted> converted_{Ordered<Converted>::unbounded, group};
    std::size_t ready_ = 0;  // objects handed over, on the converting thread
    std::thread thread_;     // last: started once the rest is set up
};

}  // namespace igrp::command

#endif  // IGRP_TOOLS_BACKGROUND_WRITE_HPP
