// SPDX-License-Identifier: MIT
// conversions_bench.cpp - what the conversions cost on the in-memory host.
//
//   scaling/CASE/Nx   one conversion of a model of N times the rows;
//                     per_row is its time per row
//   scaling/host_pass/Nx  one pass in host calls alone over a table of N
//                     times 6,250 rows (16x: 100,000)
//   overhead/CASE     one conversion of the largest model (conversion), and
//                     exactly the host calls that conversion makes, made
//                     again with their arguments ready (replay): the host's
//                     own share of the conversion's time.  The two take
//                     turns in every iteration, so that both meet the same
//                     state of the host's heap, which moves either time by
//                     more than the difference being measured.
//
// The library is loaded by file name and its entry points found by name,
// as a host does; a library that lacks one fails the run.  Every
// iteration converts a fresh copy of the target (the copy is made with the
// clock stopped); the source is another object, only read.
#include "igrp_model.hpp"
#include "models.hpp"
#include "replay.hpp"

#include "host_interface.h"
#include "velk/host.hpp"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const int scales[] = {1, 4, 16};
constexpr int overhead_scale = 16;

// A target and a source router on a host of their own.
struct Subject {
    Subject(const bench::Case &c, int scale)
    {
        c.build(host, scale, target, source);
        pristine = host.attributes(target);
        t = host.handle(target);
        s = host.handle(source);
    }

    // The target as it was built, and no warnings yet.
    void reset()
    {
        host.attributes(target) = pristine;
        host.clear_warnings();
    }

    // What went wrong on the host's side, "" when nothing did.
    std::string problems() const
    {
        if (!host.ledger().empty())
            return velk::describe(host.ledger().front());
        if (host.live_values() != 0)
            return std::to_string(host.live_values()) + " value handles left alive";
        return "";
    }

    velk::Host host;
    velk::ObjectId target = 0, source = 0;
    velk::Row pristine;
    Zel_Obj t{}, s{};
};

void count_rows(benchmark::State &state, int rows)
{
    state.counters["rows"] = rows;
    state.counters["per_row"] = benchmark::Counter(
        rows, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void conversion(benchmark::State &state, const bench::Case &c, velk::ConvertFn fn, int scale)
{
    Subject m(c, scale);
    int result = 1;
    for (auto _ : state) {
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
        const int r = fn(m.t, m.s);
        benchmark::DoNotOptimize(r);
        if (r != 1)
            result = r;
    }
    if (result != 1)
        state.SkipWithError(("returned " + std::to_string(result)).c_str());
    else if (const std::string p = m.problems(); !p.empty())
        state.SkipWithError(p.c_str());
    count_rows(state, c.base_rows * scale);
}

void overhead(benchmark::State &state, const bench::Case &c, velk::ConvertFn fn, int scale)
{
    Subject m(c, scale);
    m.reset();
    m.host.set_tracing(true);
    fn(m.t, m.s);
    m.host.set_tracing(false);
    const velk::Row converted = m.host.attributes(m.target);
    bench::Replay calls(m.host.trace(), {m.t, m.s});
    m.host.clear_trace();
    if (!calls.ok()) {
        state.SkipWithError(calls.error().c_str());
        return;
    }
    // Once with the results compared, and the model it leaves compared
    // with the conversion's: the replay is the same work or no measure.
    m.reset();
    std::string wrong = calls.run_checked();
    if (wrong.empty() && m.host.attributes(m.target) != converted)
        wrong = "the replay leaves another model than the conversion";
    if (wrong.empty())
        wrong = m.problems();
    if (!wrong.empty()) {
        state.SkipWithError(wrong.c_str());
        return;
    }

    using clock = std::chrono::steady_clock;
    double conversion = 0, floor = 0;
    bool conversion_first = true;
    for (auto _ : state) {
        double took[2] = {0, 0};  // conversion, replay
        for (int k = 0; k < 2; ++k) {
            const bool convert = (k == 0) == conversion_first;
            m.reset();
            const clock::time_point start = clock::now();
            if (convert)
                benchmark::DoNotOptimize(fn(m.t, m.s));
            else
                calls.run();
            took[convert ? 0 : 1] = std::chrono::duration<double>(clock::now() - start).count();
        }
        conversion += took[0];
        floor += took[1];
        state.SetIterationTime(took[0] + took[1]);
        conversion_first = !conversion_first;
    }
    if (const std::string p = m.problems(); !p.empty())
        state.SkipWithError(p.c_str());
    state.counters["rows"] = c.base_rows * scale;
    state.counters["host_calls"] = static_cast<double>(calls.size());
    state.counters["conversion"] = benchmark::Counter(conversion, benchmark::Counter::kAvgIterations);
    state.counters["replay"] = benchmark::Counter(floor, benchmark::Counter::kAvgIterations);
}

// igrp_model::pass_over_interfaces, the pass in host calls alone that the
// host test runs on 100,000 rows, over a table of rows rows: its time per
// row must stay flat as the table grows (paths and handles cost no more on
// a large model).
void host_pass(benchmark::State &state, int rows)
{
    velk::Host host;
    const velk::ObjectId id = igrp_model::add_interface_router(host, rows);
    const Zel_Obj router = host.handle(id);
    bool passed = true;
    for (auto _ : state) {
        host.begin_call("pass");
        passed = igrp_model::pass_over_interfaces(router) && passed;
        host.end_call();
    }
    const velk::Value *last = host.lookup(
        id, "IGRP Parameters.Interface Information [" + std::to_string(rows - 1) + "].Silent Mode");
    if (!host.ledger().empty())
        state.SkipWithError(velk::describe(host.ledger().front()).c_str());
    else if (!passed || !last || *last != velk::Value::symbol("Enabled"))
        state.SkipWithError("the pass did not reach the last row");
    count_rows(state, rows);
}

constexpr int host_pass_rows = 6250;  // at 1x; 16x is 100,000 rows

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    void *lib = dlopen(IGRP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "conversions_bench: %s\n", dlerror());
        return 1;
    }
    for (const bench::Case &c : bench::cases()) {
        const auto fn = reinterpret_cast<velk::ConvertFn>(dlsym(lib, c.entry.c_str()));
        if (!fn) {
            std::fprintf(stderr, "conversions_bench: the library has no %s\n", c.entry.c_str());
            return 1;
        }
        for (int scale : scales)
            benchmark::RegisterBenchmark(
                ("scaling/" + c.name + "/" + std::to_string(scale) + "x").c_str(), conversion,
                c, fn, scale)
                ->Unit(benchmark::kMicrosecond)
                ->UseRealTime();
        benchmark::RegisterBenchmark(("overhead/" + c.name).c_str(), overhead, c, fn,
                                     overhead_scale)
            ->Unit(benchmark::kMicrosecond)
            ->UseManualTime();
    }
    for (int scale : scales)
        benchmark::RegisterBenchmark(("scaling/host_pass/" + std::to_string(scale) + "x").c_str(),
                                     host_pass, host_pass_rows * scale)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
