// SPDX-License-Identifier: MIT
// collection_bench.cpp - the converter tool over a collection of model
// files: -j N against -j 1, and one run over many small files against a
// run per file.
//
//   collection_bench [benchmark options] DIR [FILES]
//
// Writes FILES (default 2,000) model files of about 25 KB under
// DIR/collection-FILES-ROUTERS/ and as many one-router files under
// DIR/small-FILES/, then times, each as its own process (summaries sent
// to /dev/null, nothing written):
//   collection/jobs/1, collection/jobs/N   igrp-convert -j 1 | -j N CHAIN
//                                          DIR/collection-FILES, N the
//                                          processors this process may use
//   collection/capacity/1, collection/capacity/N
//                                          the machine's own parallel
//                                          capacity: one copy, then N copies
//                                          at once (threads of this process),
//                                          of a fixed CPU-bound piece of work
//                                          that touches only 4 KB of its own;
//                                          run before and after the -j runs
// The -j runs and the capacity runs are repeated three times each (their
// medians are what ratios reports): one run of a few hundred milliseconds
// on a shared machine varies by a fifth.
//   collection/small/one_run                igrp-convert CHAIN DIR/small-FILES
//   collection/small/one_run_j1             the same with -j 1
//   collection/small/separate_runs          igrp-convert CHAIN FILE, once per file
// CHAIN converts every router with all three conversions.
#include "models.hpp"
#include "spawn.hpp"

#include "model_json.hpp"
#include "velk/host.hpp"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;

const char *const chain = "7.0-8.0,11.5-12.0,ospf-tags";

bool write_text(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

// Writes files model files of routers_per_file routers each into dir
// (kept when they are there already); their paths.
std::vector<std::string> make_collection(const std::string &dir, int files, int routers_per_file)
{
    std::vector<std::string> paths;
    fs::create_directories(dir);
    for (int f = 0; f < files; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/site-%04d.json", f);
        const std::string path = dir + name;
        paths.push_back(path);
        if (fs::exists(path))
            continue;
        velk::Host host;
        std::vector<velk::ObjectId> ids;
        for (int r = 0; r < routers_per_file; ++r)
            ids.push_back(bench::add_full_router(host, "r" + std::to_string(r), f * 97 + r));
        if (!write_text(path, igrp::model_json::write_model(host, ids)))
            return {};
    }
    return paths;
}

// Times the runs of each iteration; all must exit 0.
void timed(benchmark::State &state, const std::vector<std::vector<std::string>> &runs, double files,
           double jobs, double kb)
{
    int status = 0;
    for (auto _ : state)
        for (const std::vector<std::string> &args : runs)
            if (const int s = bench::run_quietly(args); s != 0)
                status = s;
    if (status != 0)
        state.SkipWithError(("igrp-convert exited with " + std::to_string(status)).c_str());
    state.counters["files"] = files;
    state.counters["jobs"] = jobs;
    state.counters["KB"] = kb;
    cpu_set_t set;
    state.counters["cores"] = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// The fixed piece of work of the capacity runs: integer arithmetic and
// lookups in a 4 KB table of its own, about a quarter of a second on a
// current core.  No allocation, no system call, no shared memory: N copies
// at once take as long as one only where the N cores are really N.
std::uint64_t fixed_work()
{
    std::uint32_t table[1024];
    for (std::uint32_t i = 0; i < 1024; ++i)
        table[i] = i * 2654435761u;
    std::uint64_t a = 1, b = 2, c = 3;
    for (std::uint64_t i = 0; i < (std::uint64_t{1} << 26); ++i) {
        a = a * 6364136223846793005u + table[b & 1023];
        b = (b ^ (a >> 29)) + table[c & 1023];
        c += (b << 7 | b >> 57) ^ i;
        table[i & 1023] ^= static_cast<std::uint32_t>(a);
    }
    return a ^ b ^ c;
}

// Runs copies of fixed_work at once, each on a thread of its own.
void capacity(benchmark::State &state, int copies)
{
    std::vector<std::uint64_t> results(static_cast<std::size_t>(copies));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < results.size(); ++k)
            threads.emplace_back([&results, k] { results[k] = fixed_work(); });
        for (std::thread &t : threads)
            t.join();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["jobs"] = copies;
    cpu_set_t set;
    state.counters["cores"] = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

void add_capacity(int copies)
{
    benchmark::RegisterBenchmark(("collection/capacity/" + std::to_string(copies)).c_str(), capacity, copies)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);
}

benchmark::internal::Benchmark *add(const std::string &name, std::vector<std::vector<std::string>> runs,
                                    double files, double jobs, double kb)
{
    return benchmark::RegisterBenchmark(name.c_str(), timed, std::move(runs), files, jobs, kb)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: collection_bench [benchmark options] DIR [FILES]\n");
        return 1;
    }
    const std::string dir = argv[1];
    const int files = argc == 3 ? std::atoi(argv[2]) : 2000;
    if (files <= 0) {
        std::fprintf(stderr, "collection_bench: FILES must be a positive number\n");
        return 1;
    }
    // About 25 KB a file: as many routers as that takes.
    velk::Host probe;
    const std::size_t per_router =
        igrp::model_json::write_model(probe, {bench::add_full_router(probe, "r0", 0)}).size();
    const int routers = std::max(1, static_cast<int>((25000 + per_router / 2) / per_router));
    const std::string tool = IGRP_CONVERT_TOOL;
    const std::string big = dir + "/collection-" + std::to_string(files) + "-" + std::to_string(routers);
    const std::vector<std::string> small = make_collection(dir + "/small-" + std::to_string(files), files, 1);
    if (make_collection(big, files, routers).empty() || small.empty()) {
        std::fprintf(stderr, "collection_bench: cannot write the model files under %s\n", dir.c_str());
        return 1;
    }
    cpu_set_t set;
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    const int n = std::min(cores, 256);

    const double big_kb = static_cast<double>(fs::file_size(big + "/site-0000.json")) / 1000;
    const double small_kb = static_cast<double>(fs::file_size(small.front())) / 1000;
    const std::string small_dir = dir + "/small-" + std::to_string(files);
    add_capacity(1);
    add("collection/jobs/1", {{tool, "-j", "1", chain, big}}, files, 1, big_kb)->Repetitions(3);
    add("collection/jobs/" + std::to_string(n), {{tool, "-j", std::to_string(n), chain, big}}, files, n, big_kb)
        ->Repetitions(3);
    add_capacity(n);
    add("collection/small/one_run", {{tool, chain, small_dir}}, files, n, small_kb);
    add("collection/small/one_run_j1", {{tool, "-j", "1", chain, small_dir}}, files, 1, small_kb);
    std::vector<std::vector<std::string>> separate;
    for (const std::string &path : small)
        separate.push_back({tool, chain, path});
    add("collection/small/separate_runs", std::move(separate), files, 1, small_kb);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
