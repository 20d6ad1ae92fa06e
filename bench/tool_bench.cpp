// SPDX-License-Identifier: MIT
// tool_bench.cpp - the converter tool end to end on a large model file,
// against a plain round trip of the same file (simdjson On-Demand read,
// written straight back) and against parsing and writing it with the JSON
// library, and where the tool's time goes.
//
//   tool_bench [benchmark options] DIR [MB]
//
// Writes DIR/model-MBMB.json (MB defaults to 50) and DIR/empty-K.json, a
// file of K = 20000 x MB (at most 10^6) objects without attributes, then
// times, each as its own process, with the process's peak resident memory
// (getrusage of the child) over the file's size as the counter
// peak_per_file:
//   tool/CONVERSION/convert  igrp-convert CONVERSION FILE -o OUT, the
//                            summary sent to /dev/null; run once more with
//                            the summary kept, whose total gives the
//                            counter changed (objects changed), an error
//                            when it is 0
//   tool/11.5-12.0/empty_objects  the same on the empty objects' file
//   tool/simdjson_roundtrip  simdjson_roundtrip FILE OUT
//   tool/parse_write         json_roundtrip FILE OUT (the JSON library)
// and, in this process, the tool's steps one by one for each conversion
// (counters read, load, convert, summary, write, of which flush, the
// wait for the data to reach the disk, and teardown, the freeing of the
// model, in seconds):
//   tool/CONVERSION/breakdown
// The model holds routers that all three conversions have work in, and
// before them the router r-source, whose OSPF process tags differ from
// theirs: ospf-tags converts with --source r-source, the other two in
// place, as the tool does by default.
#include "models.hpp"
#include "spawn.hpp"

#include "conversions.hpp"
#include "model_diff.hpp"
#include "model_json.hpp"
#include "term.hpp"
#include "velk/host.hpp"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>


namespace {

namespace mj = igrp::model_json;

using igrp::conversion::Conversion;

std::string model_file;
double model_bytes = 0;

// The router that ospf-tags takes the tags from; the first object of the
// bench model.
const char *const source_router = "r-source";

// A conversion's arguments on the command line: ospf-tags copies from the
// source router, the others convert in place.
std::vector<std::string> conversion_args(const Conversion &c)
{
    if (std::string(c.entry) == "igrp_redist_ospf_process_tag_convert")
        return {c.alias, "--source", source_router};
    return {c.alias};
}

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Writes a model of about mb megabytes of routers to path, one router at
// a time (a 500 MB model is never held whole): the same bytes as
// write_model of them all.
bool make_model(const std::string &path, int mb)
{
    const std::string head = "{\n  \"objects\": [\n", tail = "\n  ]\n}\n";
    const std::size_t want = static_cast<std::size_t>(mb) * 1000 * 1000;
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << head;
    std::size_t written = head.size();
    // The source router's seed is one no other router reaches: its tags
    // differ from each router's.
    for (int i = -1; written < want; ++i) {
        velk::Host host;
        const std::vector<velk::ObjectId> ids{
            i < 0 ? bench::add_full_router(host, source_router, 1 << 20)
                  : bench::add_full_router(host, "r" + std::to_string(i), i)};
        const std::string one = mj::write_model(host, ids);
        const std::string object = one.substr(head.size(), one.size() - head.size() - tail.size());
        if (i >= 0)
            out << ",\n";
        out << object;
        written += object.size() + 2;
    }
    out << tail;
    out.close();
    return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Writes count objects without attributes to path, one a line (about
// 57 bytes an object).
bool make_empty_model(const std::string &path, long count)
{
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "{\n  \"objects\": [";
    for (long i = 0; i < count; ++i)
        out << (i ? ",\n" : "\n") << "    {\"name\": \"o" << i << "\", \"model\": \"igrp_router\", \"attributes\": {}}";
    out << "\n  ]\n}\n";
    out.close();
    return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// The number of objects changed, from the total line that ends the
// summary of the tool run with args, its summary sent to summary_path;
// -1 when there is no such line.
long changed_objects(const std::vector<std::string> &args, const std::string &summary_path)
{
    const int status = bench::run_quietly(args, nullptr, summary_path.c_str());
    std::ifstream in(summary_path);
    std::string line, last;
    while (std::getline(in, line))
        last = line;
    std::remove(summary_path.c_str());
    std::remove(args.back().c_str());
    const std::size_t colon = last.rfind(": ");
    if (status != 0 || last.rfind("converted ", 0) != 0 || colon == std::string::npos)
        return -1;
    return std::atol(last.c_str() + colon + 2);
}

// Times args, a run of the tool or of a round trip; with summary_path
// (the tool on the bench model), checks that the run changes objects.
void timed(benchmark::State &state, const std::vector<std::string> &args, const std::string &summary_path,
           double bytes)
{
    int status = 0;
    double peak = 0;
    for (auto _ : state)
        status = bench::run_quietly(args, &peak);
    std::remove(args.back().c_str());
    if (status != 0) {
        state.SkipWithError((args.front() + " exited with " + std::to_string(status)).c_str());
        return;
    }
    if (!summary_path.empty()) {
        const long changed = changed_objects(args, summary_path);
        state.counters["changed"] = static_cast<double>(changed);
        if (changed <= 0) {
            state.SkipWithError(changed < 0 ? "no summary total" : "the conversion changed no object");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * static_cast<std::int64_t>(state.iterations()));
    state.counters["MB"] = bytes / 1e6;
    state.counters["peak_MB"] = peak / 1e6;
    state.counters["peak_per_file"] = peak / bytes;
}

double seconds_since(std::chrono::steady_clock::time_point &start)
{
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - start).count();
    start = now;
    return s;
}

// The tool's steps in this process, as igrp-convert CONVERSION FILE -o OUT
// takes them: read the file, parse and load it into a host, convert each
// object (the host's journal on, for the summary), the summary from the
// journal, write (in pieces, then flushed), free the model.
void breakdown(benchmark::State &state, const Conversion &c, velk::ConvertFn fn, const std::string &out_path)
{
    const bool from_source = conversion_args(c).size() > 1;
    double read = 0, load = 0, convert = 0, summary = 0, write = 0, flush = 0, teardown = 0;
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        std::optional<mj::PaddedText> text(mj::read_model_file(model_file));
        read += seconds_since(t);
        std::optional<velk::Host> host(std::in_place);
        mj::define_attributes(*host);
        const std::vector<velk::ObjectId> ids = mj::load_model(*text, *host);
        text.reset();
        const velk::ObjectId source = ids.front();  // r-source
        load += seconds_since(t);
        std::string lines;
        host->set_journal(true);
        for (const velk::ObjectId id : ids) {
            if (from_source && id == source)
                continue;
            host->convert(c.entry, fn, id, from_source ? source : id);
            convert += seconds_since(t);
            igrp::model_diff::append_written_lines(&lines, host->journal(), id, host->attributes(id),
                                                   {igrp::term::append_attribute_name, {}, {}, {}, {}});
            host->clear_journal();
            summary += seconds_since(t);
        }
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool written = fd >= 0;
        mj::write_model(*host, ids, [&](std::string_view piece) {
            std::size_t done = 0;
            while (written && done < piece.size()) {
                const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
                written = n > 0;
                done += written ? static_cast<std::size_t>(n) : 0;
            }
        });
        write += seconds_since(t);
        if (!written || fsync(fd) != 0) {
            state.SkipWithError(("cannot write " + out_path).c_str());
            break;
        }
        close(fd);
        flush += seconds_since(t);
        benchmark::DoNotOptimize(lines.data());
        host.reset();
        teardown += seconds_since(t);
    }
    write += flush;
    std::remove(out_path.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["read"] = read / n;
    state.counters["load"] = load / n;
    state.counters["convert"] = convert / n;
    state.counters["summary"] = summary / n;
    state.counters["write"] = write / n;
    state.counters["flush"] = flush / n;
    state.counters["teardown"] = teardown / n;
    state.counters["MB"] = model_bytes / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tool_bench [benchmark options] DIR [MB]\n");
        return 1;
    }
    const std::string dir = argv[1];
    const int mb = argc == 3 ? std::atoi(argv[2]) : 50;
    if (mb <= 0) {
        std::fprintf(stderr, "tool_bench: MB must be a positive number\n");
        return 1;
    }
    model_file = dir + "/model-" + std::to_string(mb) + "MB.json";
    if (file_size(model_file) <= 0 && !make_model(model_file, mb)) {
        std::fprintf(stderr, "tool_bench: cannot write %s\n", model_file.c_str());
        return 1;
    }
    model_bytes = static_cast<double>(file_size(model_file));
    const long empty_count = std::min(20000L * mb, 1000000L);
    const std::string empty_file = dir + "/empty-" + std::to_string(empty_count) + ".json";
    if (file_size(empty_file) <= 0 && !make_empty_model(empty_file, empty_count)) {
        std::fprintf(stderr, "tool_bench: cannot write %s\n", empty_file.c_str());
        return 1;
    }
    const double empty_bytes = static_cast<double>(file_size(empty_file));

    const auto run = [&](const std::string &name, std::vector<std::string> args, const std::string &summary_path,
                         double bytes) {
        benchmark::RegisterBenchmark(name.c_str(),
                                     [args, summary_path, bytes](benchmark::State &state) {
                                         timed(state, args, summary_path, bytes);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    };
    for (const Conversion &c : igrp::conversion::table) {
        std::vector<std::string> args{IGRP_CONVERT_TOOL};
        for (const std::string &a : conversion_args(c))
            args.push_back(a);
        std::vector<std::string> on_model = args, on_empty = args;
        on_model.insert(on_model.end(), {model_file, "-o", dir + "/converted.json"});
        on_empty.insert(on_empty.end(), {empty_file, "-o", dir + "/converted.json"});
        run("tool/" + std::string(c.alias) + "/convert", on_model, dir + "/summary.txt", model_bytes);
        // One conversion on the empty objects: the cost there is the
        // tool's own, whichever conversion runs.
        if (std::string(c.alias) == "11.5-12.0")
            run("tool/" + std::string(c.alias) + "/empty_objects", on_empty, "", empty_bytes);
    }
    run("tool/simdjson_roundtrip", {IGRP_SIMDJSON_ROUNDTRIP, model_file, dir + "/roundtrip.json"}, "", model_bytes);
    run("tool/parse_write", {IGRP_JSON_ROUNDTRIP, model_file, dir + "/roundtrip.json"}, "", model_bytes);
    void *lib = dlopen(IGRP_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    for (const Conversion &c : igrp::conversion::table) {
        void *fn = lib ? dlsym(lib, c.entry) : nullptr;
        if (!fn) {
            std::fprintf(stderr, "tool_bench: %s: no %s\n", IGRP_LIBRARY_FILE, c.entry);
            return 1;
        }
        benchmark::RegisterBenchmark(("tool/" + std::string(c.alias) + "/breakdown").c_str(), breakdown, c,
                                     reinterpret_cast<velk::ConvertFn>(fn), dir + "/breakdown.json")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
