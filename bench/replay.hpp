// replay.hpp - the host calls of one traced conversion, made again without
// the conversion: the floor that a conversion's own work is measured over.
//
// A Replay is built from a host trace.  Each traced call becomes a step
// with its paths and texts ready; handle arguments are either fixed (the
// target and source objects, the invalid handle) or the slot that the
// handle returned by an earlier step lands in when the replay runs, since
// each run gets value and row handles of its own.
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

    // A handle argument: fixed bytes, or the slot an earlier step filled.
    struct Handle {
        int slot = -1;
        Zel_Obj fixed{};
    };

    struct Step {
        Op op;
        Handle obj;
        Handle source;        // set_from's source; set_value's table
        std::string path;
        std::string text;     // set_text, symbol_set, warning
        std::string source_path;
        int kind = 0;
        int index = 0;
        int out = -1;         // slot of the handle returned, or -1
        int result = 0;       // as recorded
    };

    int step(const Step &s);

    std::vector<Step> steps_;
    std::vector<Zel_Obj> slots_;
    std::string error_;
};

}  // namespace bench

#endif  // IGRP_BENCH_REPLAY_HPP
