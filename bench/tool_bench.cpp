// tool_bench.cpp - the converter tool end to end on a large model file,
// against parsing and writing the same file with the JSON library alone.
//
//   tool_bench [benchmark options] DIR [MB]
//
// Writes DIR/model-MBMB.json (MB defaults to 50), then times, each as its
// own process:
//   tool/CONVERSION/convert  igrp-convert CONVERSION FILE -o OUT, the
//                            summary sent to /dev/null
//   tool/parse_write         json_roundtrip FILE OUT
// The model holds routers that all three conversions have work in; each is
// converted in place, as the tool does by default.
#include "models.hpp"

#include "model_json.hpp"
#include "velk/host.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

const char *const conversions[] = {"11.5-12.0", "7.0-8.0", "ospf-tags"};

std::string model_file;
double model_bytes = 0;

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Writes a model of about mb megabytes of routers to path.
bool make_model(const std::string &path, int mb)
{
    velk::Host host;
    std::vector<velk::ObjectId> ids{bench::add_full_router(host, "r0", 0)};
    const std::size_t per_router = igrp::model_json::write_model(host, ids).size();
    const std::size_t want = static_cast<std::size_t>(mb) * 1000 * 1000;
    for (std::size_t i = 1; i < want / per_router; ++i)
        ids.push_back(bench::add_full_router(host, "r" + std::to_string(i), static_cast<int>(i)));
    const std::string text = igrp::model_json::write_model(host, ids);
    const std::string temporary = path + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return out && std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Runs argv with standard output and error to /dev/null; its exit status,
// or -1 when it could not run or did not exit.
int run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void timed(benchmark::State &state, const std::vector<std::string> &args)
{
    int status = 0;
    for (auto _ : state)
        status = run(args);
    std::remove(args.back().c_str());
    if (status != 0)
        state.SkipWithError((args.front() + " exited with " + std::to_string(status)).c_str());
    state.SetBytesProcessed(static_cast<std::int64_t>(model_bytes) *
                            static_cast<std::int64_t>(state.iterations()));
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
    if (!make_model(model_file, mb)) {
        std::fprintf(stderr, "tool_bench: cannot write %s\n", model_file.c_str());
        return 1;
    }
    model_bytes = static_cast<double>(file_size(model_file));

    for (const char *conv : conversions)
        benchmark::RegisterBenchmark(("tool/" + std::string(conv) + "/convert").c_str(), timed,
                                     std::vector<std::string>{IGRP_CONVERT_TOOL, conv,
                                                              model_file, "-o",
                                                              dir + "/converted.json"})
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    benchmark::RegisterBenchmark("tool/parse_write", timed,
                                 std::vector<std::string>{IGRP_JSON_ROUNDTRIP, model_file,
                                                          dir + "/roundtrip.json"})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
