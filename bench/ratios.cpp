// SPDX-License-Identifier: MIT
// ratios - the ratios that the benchmarks are judged by, one per line,
// from the JSON output of conversions_bench and tool_bench.
//   ratios RESULTS.json...
// With repetitions the medians are used, else the single runs.
//
//   scaling CASE per-row: 1x T, 4x T, 16x T     time per row at each size
//   scaling CASE 16x/1x per-row: R             linear is 1; target <= 1.2
//   overhead CASE conversion/replay: R         target <= 1.3
//   tool NMB CONVERSION: T ms, peak P MB, C objects changed
//                                              each tool run
//   tool NMB CONVERSION convert/simdjson round trip: R  target <= 1.5
//   tool NMB CONVERSION convert/nlohmann parse+write: R target <= 0.5
//   tool NMB CONVERSION peak memory/file size: R target <= 2
//   tool NMB CONVERSION empty objects (E MB) per-byte time/the bench model's: R
//                                              target <= 2
//   tool NMB CONVERSION breakdown: read ..., parse and load ..., convert
//       ..., summary ..., write ... (flush ...), teardown ... ms
//                                              where the tool's time goes
//   collection F files of K KB -j N speed-up over -j 1 (C cores): R
//                                              target >= 0.6 N
//   machine capacity on N cores: X (...)       N copies of a fixed piece of
//                                              CPU work at once against one:
//                                              what N cores give any program
//   collection ... -j N speed-up over the machine's capacity: R/X
//                                              1 is all the machine gives
//   collection F small files one run/separate runs: R  target <= 0.05
//   failed NAME: MESSAGE                       a benchmark that could not run;
//                                              the exit status is then 1
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

struct Run {
    double real_time = 0;  // in the run's time unit
    double per_row = 0;    // seconds, when counted
    double mb = 0;
    double conversion = 0, replay = 0;  // seconds, overhead runs
    double files = 0, jobs = 0, cores = 0, kb = 0;  // collection runs
    double peak_mb = 0, peak_per_file = 0;  // tool runs
    double read = 0, load = 0, convert = 0, summary = 0, write = 0;  // seconds, breakdowns
    double flush = 0, teardown = 0;
    double changed = -1;  // objects changed, tool runs on the bench model
};

// "scaling/route_policy/1x/real_time" -> "scaling/route_policy/1x": the
// name without what Google Benchmark appends for timing and iterations.
std::string base_name(const std::string &run_name)
{
    std::string out;
    std::stringstream parts(run_name);
    std::string part;
    while (std::getline(parts, part, '/')) {
        if (part == "real_time" || part == "manual_time" || part.find(':') != std::string::npos)
            continue;
        out += (out.empty() ? "" : "/") + part;
    }
    return out;
}

std::string fixed(double v, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, v);
    return text;
}

void ratio(const std::string &label, double value, double target, int target_digits = 1)
{
    std::printf("%s: %s (target <= %s: %s)\n", label.c_str(), fixed(value, 2).c_str(),
                fixed(target, target_digits).c_str(), value <= target ? "met" : "missed");
}

// A ratio that should be at least target.
void ratio_at_least(const std::string &label, double value, double target)
{
    std::printf("%s: %s (target >= %s: %s)\n", label.c_str(), fixed(value, 1).c_str(),
                fixed(target, 1).c_str(), value >= target ? "met" : "missed");
}

// What the result files hold: each run by its name, the names in the order
// first seen, and the runs that could not run with their messages.
struct Results {
    std::map<std::string, Run> runs;
    std::vector<std::string> order;
    std::map<std::string, std::string> failed;
};

// Adds one benchmark program's JSON output to results; false (with a
// message) when the file cannot be read or is no benchmark output.
bool read_results(const char *file, Results &results)
{
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "ratios: cannot read %s\n", file);
        return false;
    }
    const json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.contains("benchmarks")) {
        std::fprintf(stderr, "ratios: %s is no benchmark output\n", file);
        return false;
    }
    for (const json &b : doc["benchmarks"]) {
        if (b.value("error_occurred", false)) {
            results.failed[base_name(b.value("run_name", b.value("name", "")))] =
                b.value("error_message", "");
            continue;
        }
        const bool aggregate = b.value("run_type", "") == "aggregate";
        if (aggregate && b.value("aggregate_name", "") != "median")
            continue;
        const std::string name = base_name(b.value("run_name", b.value("name", "")));
        // A median replaces the repetitions it sums up.
        if (!aggregate && results.runs.count(name))
            continue;
        if (!results.runs.count(name))
            results.order.push_back(name);
        Run &r = results.runs[name];
        r.real_time = b.value("real_time", 0.0);
        r.per_row = b.value("per_row", 0.0);
        r.mb = b.value("MB", 0.0);
        r.conversion = b.value("conversion", 0.0);
        r.replay = b.value("replay", 0.0);
        r.files = b.value("files", 0.0);
        r.jobs = b.value("jobs", 0.0);
        r.cores = b.value("cores", 0.0);
        r.kb = b.value("KB", 0.0);
        r.peak_mb = b.value("peak_MB", 0.0);
        r.peak_per_file = b.value("peak_per_file", 0.0);
        r.read = b.value("read", 0.0);
        r.load = b.value("load", 0.0);
        r.convert = b.value("convert", 0.0);
        r.summary = b.value("summary", 0.0);
        r.write = b.value("write", 0.0);
        r.flush = b.value("flush", 0.0);
        r.teardown = b.value("teardown", 0.0);
        r.changed = b.value("changed", -1.0);
    }
    return true;
}

}  // namespace

namespace {

using Runs = std::map<std::string, Run>;

bool has(const Runs &runs, const std::string &n) { return runs.count(n) > 0; }

// The names under scaling/ and overhead/ (cases) and under tool/ (tools),
// in the order the results hold them.
void split_names(const std::vector<std::string> &order, std::vector<std::string> &cases,
                 std::vector<std::string> &tools)
{
    for (const std::string &n : order) {
        const std::size_t slash = n.find('/');
        if (slash == std::string::npos)
            continue;
        const std::size_t second = n.find('/', slash + 1);
        const std::string group = n.substr(0, slash);
        const std::string what =
            n.substr(slash + 1, second == std::string::npos ? std::string::npos : second - slash - 1);
        std::vector<std::string> &list = group == "tool" ? tools : cases;
        if ((group == "scaling" || group == "overhead" || group == "tool") &&
            std::find(list.begin(), list.end(), what) == list.end())
            list.push_back(what);
    }
}

// Each conversion's cost per row at three sizes, and its overhead over
// the replay of its host calls.
void report_conversions(Runs &runs, const std::vector<std::string> &cases)
{
    for (const std::string &c : cases) {
        const std::string s = "scaling/" + c + "/";
        if (has(runs, s + "1x") && has(runs, s + "4x") && has(runs, s + "16x")) {
            std::printf("scaling %s per-row: 1x %s ns, 4x %s ns, 16x %s ns\n", c.c_str(),
                        fixed(runs[s + "1x"].per_row * 1e9, 0).c_str(),
                        fixed(runs[s + "4x"].per_row * 1e9, 0).c_str(),
                        fixed(runs[s + "16x"].per_row * 1e9, 0).c_str());
            ratio("scaling " + c + " 16x/1x per-row",
                  runs[s + "16x"].per_row / runs[s + "1x"].per_row, 1.2);
        }
    }
    for (const std::string &c : cases) {
        const std::string o = "overhead/" + c;
        if (has(runs, o) && runs[o].replay > 0)
            ratio("overhead " + c + " conversion/replay", runs[o].conversion / runs[o].replay,
                  1.3);
    }
}

// The tool's runs: time and peak memory against the plain simdjson round
// trip and the JSON library's parse and write, the empty objects' time per
// byte against the bench model's, then where the time goes.
void report_tool(Runs &runs, const std::vector<std::string> &tools)
{
    for (const std::string &t : tools) {
        const std::string name = "tool/" + t + "/convert";
        if (!has(runs, name))
            continue;
        const Run &run = runs[name];
        const std::string label = "tool " + fixed(run.mb, 0) + "MB " + t;
        std::printf("%s: %s ms, peak %s MB%s\n", label.c_str(), fixed(run.real_time, 0).c_str(),
                    fixed(run.peak_mb, 0).c_str(),
                    run.changed >= 0 ? (", " + fixed(run.changed, 0) + " objects changed").c_str() : "");
        if (has(runs, "tool/simdjson_roundtrip"))
            ratio(label + " convert/simdjson round trip", run.real_time / runs["tool/simdjson_roundtrip"].real_time,
                  1.5);
        if (has(runs, "tool/parse_write"))
            ratio(label + " convert/nlohmann parse+write", run.real_time / runs["tool/parse_write"].real_time, 0.5);
        if (run.peak_per_file > 0)
            ratio(label + " peak memory/file size", run.peak_per_file, 2.0);
        const std::string empty = "tool/" + t + "/empty_objects";
        if (has(runs, empty) && runs[empty].mb > 0 && run.mb > 0) {
            const Run &e = runs[empty];
            ratio(label + " empty objects (" + fixed(e.mb, 0) + " MB, " + fixed(e.real_time, 0) +
                      " ms) per-byte time/the bench model's",
                  (e.real_time / e.mb) / (run.real_time / run.mb), 2.0);
        }
    }
    if (has(runs, "tool/simdjson_roundtrip")) {
        const Run &plain = runs["tool/simdjson_roundtrip"];
        std::printf("tool %sMB simdjson round trip: %s ms, peak %s MB\n", fixed(plain.mb, 0).c_str(),
                    fixed(plain.real_time, 0).c_str(), fixed(plain.peak_mb, 0).c_str());
    }
    if (has(runs, "tool/parse_write")) {
        const Run &floor = runs["tool/parse_write"];
        std::printf("tool %sMB parse+write (nlohmann): %s ms, peak %s MB\n", fixed(floor.mb, 0).c_str(),
                    fixed(floor.real_time, 0).c_str(), fixed(floor.peak_mb, 0).c_str());
    }
    for (const std::string &t : tools) {
        const std::string name = "tool/" + t + "/breakdown";
        if (!has(runs, name))
            continue;
        const Run &b = runs[name];
        const auto ms = [](double seconds) { return fixed(seconds * 1e3, 0); };
        std::printf("tool %sMB %s breakdown: read %s ms, parse and load %s ms, convert %s ms, summary %s ms, "
                    "write %s ms (of which the flush %s ms), teardown %s ms\n",
                    fixed(b.mb, 0).c_str(), t.c_str(), ms(b.read).c_str(), ms(b.load).c_str(),
                    ms(b.convert).c_str(), ms(b.summary).c_str(), ms(b.write).c_str(), ms(b.flush).c_str(),
                    ms(b.teardown).c_str());
    }
}

// The tool over collections: -j N against -j 1, one run against many.
void report_collections(Runs &runs, const std::vector<std::string> &order)
{
    if (has(runs, "collection/jobs/1")) {
        const Run &serial = runs["collection/jobs/1"];
        for (const std::string &n : order) {
            if (n.rfind("collection/jobs/", 0) != 0 || n == "collection/jobs/1")
                continue;
            const Run &r = runs[n];
            const std::string label = "collection " + fixed(r.files, 0) + " files of " + fixed(r.kb, 0) +
                                      " KB -j " + fixed(r.jobs, 0);
            const double speed_up = serial.real_time / r.real_time;
            ratio_at_least(label + " speed-up over -j 1 (" + fixed(r.cores, 0) + " cores)", speed_up, 0.6 * r.jobs);
            const std::string copies = "collection/capacity/" + fixed(r.jobs, 0);
            if (has(runs, "collection/capacity/1") && has(runs, copies)) {
                const double capacity = r.jobs * runs["collection/capacity/1"].real_time / runs[copies].real_time;
                std::printf("machine capacity on %s cores: %s (%s copies of a fixed CPU-bound piece of work at "
                            "once against one)\n",
                            fixed(r.jobs, 0).c_str(), fixed(capacity, 1).c_str(), fixed(r.jobs, 0).c_str());
                std::printf("%s speed-up over the machine's capacity: %s (speed-up %s, capacity %s)\n", label.c_str(),
                            fixed(speed_up / capacity, 2).c_str(), fixed(speed_up, 1).c_str(),
                            fixed(capacity, 1).c_str());
            }
        }
    }
    if (has(runs, "collection/small/separate_runs")) {
        const Run &separate = runs["collection/small/separate_runs"];
        for (const char *one : {"collection/small/one_run", "collection/small/one_run_j1"})
            if (has(runs, one))
                ratio(std::string("collection ") + fixed(separate.files, 0) + " small files one run" +
                          (std::string(one).back() == '1' ? " -j 1" : "") + "/separate runs",
                      runs[one].real_time / separate.real_time, 0.05, 2);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    Results results;
    for (int i = 1; i < argc; ++i)
        if (!read_results(argv[i], results))
            return 1;
    std::vector<std::string> cases, tools;
    split_names(results.order, cases, tools);
    report_conversions(results.runs, cases);
    report_tool(results.runs, tools);
    report_collections(results.runs, results.order);
    for (const auto &[name, message] : results.failed)
        std::printf("failed %s: %s\n", name.c_str(), message.c_str());
    return results.failed.empty() ? 0 : 1;
}
