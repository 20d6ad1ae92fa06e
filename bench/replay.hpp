// SPDX-License-Identifier: MIT
// replay.hpp - the host calls of one traced conversion, made again without
// the conversion: the floor that a conversion's own work is measured over.
//
// A Replay is built from a host trace.  Each traced call becomes a small
// step with its paths and texts ready: each distinct text once, all of them
// side by side in one block, as a conversion's constant texts are.
// Handle arguments name a slot: the fixed ones hold the target and source
// objects and the invalid handle; the others receive the handle that an
// earlier step gets back when the replay runs, since each run gets value
// and row handles of its own.
#ifndef IGRP_BENCH_REPLAY_HPP
#define IGRP_BENCH_REPLAY_HPP

#include "host_interface.h"
#include "velk/host.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

class Replay {
public:
    // Builds the steps of trace; objects are the handles that may appear
    // as they were recorded.  On failure error() says why.
    Replay(const std::vector<velk::TraceEntry> &trace, const std::vector<Zel_Obj> &objects);

    bool ok() const { return error_.empty(); }
    const std::string &error() const { return error_; }
    std::size_t size() const { return steps_.size(); }

    // Makes every call once.
    void run();
    // As run, and compares each call's result with the recorded one;
    // returns the first difference, or "" when there is none.
    std::string run_checked();

private:
    enum class Op {
        exists, get, set_text, set_value, set_from, symbol_get, symbol_set,
        destroy, invalid, invalid_get, child_count, child_get, warning,
    };

    struct Step {
        Op op;
        int obj = 0;                      // slot of the handle argument
        int source = 0;                   // set_from's source; set_value's table
        const char *path = nullptr;
        const char *text = nullptr;       // set_text, symbol_set, warning
        const char *source_path = nullptr;
        int kind = 0;
        int index = 0;
        int out = -1;                     // slot the returned handle goes to
        int result = 0;                   // as recorded
    };

    int step(const Step &s);

    std::vector<Step> steps_;
    std::vector<Zel_Obj> slots_;  // fixed handles first, then returned ones
    std::vector<char> texts_;     // what the steps' texts point into
    std::string error_;
};

}  // namespace bench

#endif  // IGRP_BENCH_REPLAY_HPP
