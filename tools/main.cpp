// igrp-convert - runs a conversion of the IGRP attribute library over a
// network model file, as the host application does.
//
// The model is loaded into the in-memory host; the library is loaded with
// dlopen by file name and the entry point found with dlsym by name; each
// selected object is converted through the host, which keeps the ledger
// of the library's side of the calling contract.  The tool then shows what
// changed and the warnings the host received, or writes the converted
// model.
//
// A run goes through named steps: plan (the command line, the library and
// its entry points), then for the model file: read and load it, select the
// targets, convert them, report the ledger, write the result, summarise;
// then print.  Options: options.cpp; the inputs: input_walk.cpp; writing
// files: file_writer.cpp, over the temporary files of temporary_file.cpp.
#include "file_writer.hpp"
#include "input_walk.hpp"
#include "temporary_file.hpp"
#include "library_file.hpp"
#include "model_diff.hpp"
#include "model_json.hpp"
#include "options.hpp"
#include "term.hpp"

#include "velk/host.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

namespace mj = igrp::model_json;
namespace md = igrp::model_diff;
namespace fl = igrp::files;
namespace op = igrp::options;
namespace term = igrp::term;
using op::Options;

const char *const program = "igrp-convert";

enum Exit { exit_ok = 0, exit_usage = 1, exit_bad_input = 2, exit_contract = 3, exit_would_change = 4 };

// An error that ends the work on a file (or the run) with its exit
// status; each line of the message is printed as one error.
struct Failure {
    int status;
    std::string message;
};

struct Conversion {
    const char *entry;  // the library's entry point
    const char *alias;
    const char *what;
};

const Conversion conversions[] = {
    {"igrp_params_convert_70_to_80",         "7.0-8.0",
     "layout 7.0 to 8.0: the separate IGRP attributes into \"IGRP Parameters\""},
    {"igrp_parameters_11_5_to_12_0_convert", "11.5-12.0",
     "layout 11.5 to 12.0: each \"Route Map\" to \"Route Map / Route Policy\""},
    {"igrp_redist_ospf_process_tag_convert", "ospf-tags",
     "the \"Process Tag\" of every OSPF redistribution row"},
};

const Conversion *find_conversion(std::string_view name)
{
    for (const Conversion &c : conversions)
        if (name == c.entry || name == c.alias)
            return &c;
    return nullptr;
}

// The library installed beside the installed tool; the build tree's for
// the build tree's tool.
std::string default_library()
{
    return igrp::library_file::default_library(igrp::library_file::running_program(),
                                               IGRP_INSTALLED_LIBRARY, IGRP_BUILD_TOOL,
                                               IGRP_BUILD_LIBRARY);
}

void print_help()
{
    std::string s = std::string("usage: ") + program + " [options] CONVERSION MODEL.json\n"
        "       " + program + " [options] CONVERSION[,CONVERSION...] PATH...\n"
        "\n"
        "Runs a conversion of the IGRP attribute library over the objects of a\n"
        "network model file, as the host application does, and shows what changed.\n"
        "A PATH is a model file, a folder (the *.json files under it, hidden ones\n"
        "skipped) or - (standard input); a chain of conversions runs them in turn\n"
        "on each object.\n"
        "\n"
        "CONVERSION is an entry point of the library or its alias:\n";
    for (const Conversion &c : conversions)
        s += std::string("  ") + c.alias + std::string(11 - std::strlen(c.alias), ' ') +
             c.entry + "\n" + std::string(15, ' ') + c.what + "\n";
    s += "\n"
         "Each object is converted in place (it is both target and source), or\n"
         "with --source from another object, which stays read-only.\n"
         "\n"
         "options:\n";
    s += op::help(default_library());
    s += "\n"
         "The summary (standard output) lists, per object, each attribute path\n"
         "added, changed or removed; the warnings the host received follow on\n"
         "standard error.\n"
         "\n"
         "exit status: 0 converted, 1 usage error or an output that cannot be\n"
         "written, 2 bad input, 3 the library broke the host's calling contract\n"
         "(the ledger entries are printed), 4 --check found a file that would\n"
         "change; for several files the most serious of theirs (3, 2, 1, 4, 0);\n"
         "interrupted: 130 (SIGINT), 143 (SIGTERM).\n";
    std::fputs(s.c_str(), stdout);
}

// "  ALIAS      ENTRY", aligned as in --help.
std::string listed(const Conversion &c)
{
    std::string s = "\n  " + std::string(c.alias);
    s.append(s.size() < 14 ? 14 - s.size() : 1, ' ');
    return s + c.entry;
}

// The known conversions, with those that the library lacks marked.
std::string listing(void *library)
{
    std::string s;
    for (const Conversion &c : conversions) {
        s += listed(c);
        if (library && !dlsym(library, c.entry))
            s += "  (not in this library)";
    }
    return s;
}

// --- plan: what every model file is converted with ------------------------

struct Step {
    const Conversion *conversion;
    velk::ConvertFn fn;
};

struct Plan {
    Plan(const Options &options, std::string lib) : o(options), library(std::move(lib)) {}
    const Options &o;
    std::string library;
    std::vector<std::string> paths;  // the PATH operands
    std::vector<Step> chain;         // in the order given
    std::string chain_name;          // "ENTRY" or "ENTRY then ENTRY..."
    bool batch = false;              // several PATHs or a folder: named blocks and a total line
    std::size_t input_limit = 0;     // what a stream may deliver
    bool color_out = false;          // in colour on standard output, on standard error
    bool color_err = false;
};

Failure usage(const std::string &message)
{
    return {exit_usage, message + "\n(try '" + program + " --help')"};
}

// The combinations of operands and options that make no sense.
void check_operands(Plan &plan)
{
    const Options &o = plan.o;
    if (o.operands.size() < 2)
        throw usage("a CONVERSION and a MODEL.json are needed (or several model files and folders)");
    plan.paths.assign(o.operands.begin() + 1, o.operands.end());
    plan.batch = plan.paths.size() > 1 || fl::is_folder(plan.paths[0]);
    if (o.output && o.in_place)
        throw usage("-o and -i cannot be used together");
    if (o.output && plan.batch)
        throw usage("-o writes one model file; it cannot be used with several inputs or a folder "
                    "(-i converts each file in place)");
    if (o.json && (plan.batch || o.in_place))
        throw usage("--json prints one model; it cannot be used with several inputs, a folder or -i");
    if (o.backup_suffix && !o.in_place)
        throw usage("--backup keeps the files that -i replaces; it needs -i");
    if (o.backup_suffix && o.backup_suffix->find('/') != std::string::npos)
        throw usage("--backup: the suffix cannot hold a '/'");
    if (o.in_place)
        for (const std::string &p : plan.paths)
            if (p == "-")
                throw usage("-i cannot replace standard input");
    if (o.check && (o.output || o.in_place || o.json))
        throw usage("--check writes nothing; it cannot be used with -o, -i or --json");
}

// Loads the library and finds the entry point of each conversion of the
// chain.  The library stays loaded until the process ends.
void load_chain(Plan &plan)
{
    void *lib = dlopen(plan.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string &names = plan.o.operands[0];
    for (std::size_t from = 0;;) {
        const std::size_t comma = names.find(',', from);
        const std::string name = names.substr(from, comma - from);
        const Conversion *c = find_conversion(name);
        if (!c)
            throw usage("unknown conversion \"" + name + "\"; the conversions are:" + listing(lib));
        plan.chain.push_back({c, nullptr});
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (!lib) {
        const char *why = dlerror();
        throw Failure{exit_usage, "cannot load the conversion library: " +
                                      std::string(why ? why : plan.library)};
    }
    for (Step &step : plan.chain) {
        void *fn = dlsym(lib, step.conversion->entry);
        if (!fn) {
            std::string has;
            for (const Conversion &k : conversions)
                if (dlsym(lib, k.entry))
                    has += listed(k);
            throw Failure{exit_usage, plan.library + ": the library has no entry point " +
                                          step.conversion->entry +
                                          (has.empty() ? "; it has none of the conversions"
                                                       : "; it has:" + has)};
        }
        step.fn = reinterpret_cast<velk::ConvertFn>(fn);
        plan.chain_name += (plan.chain_name.empty() ? "" : " then ") + std::string(step.conversion->entry);
    }
}

// -j's default: the processors this process may run on.
unsigned processors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// --- one model file --------------------------------------------------------

// What converting one model file gave: what goes to standard output and
// to standard error, its exit status and its counts for the total.
struct Report {
    int status = exit_ok;
    // Standard output's part in pieces, written in order: a summary of
    // tens of megabytes grows a piece at a time, never copied whole to
    // grow.
    std::vector<std::string> out;
    std::string err;
    // out begins with the blank line that parts its block from an earlier
    // one, left out when no block was printed before it.
    bool separated = false;
    bool converted = false;  // the conversions ran and the result was written as asked
    bool changed = false;    // some object's attributes changed
    std::size_t objects = 0;
    std::size_t warnings = 0;
};

// "igrp-convert: MESSAGE\n"; a message of several errors has the name
// of the program at the start of each line already.
std::string error_lines(const std::string &message) { return std::string(program) + ": " + message + "\n"; }

struct Selection {
    std::optional<velk::ObjectId> source;
    std::vector<velk::ObjectId> targets;  // in file order
};

// The objects that --object and --source name, each looked up by hash;
// every name the model lacks is reported, in the order given.
Selection select_targets(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const Options &o,
                         const std::string &file)
{
    std::unordered_map<std::string, velk::ObjectId> by_name;
    by_name.reserve(ids.size());
    for (const velk::ObjectId id : ids)
        by_name.emplace(host.name(id), id);
    std::string missing;
    std::unordered_set<std::string> reported;
    const auto lookup = [&](const std::string &name, const char *option) -> std::optional<velk::ObjectId> {
        const auto it = by_name.find(name);
        if (it != by_name.end())
            return it->second;
        if (reported.insert(name).second)
            missing += (missing.empty() ? "" : "\n" + std::string(program) + ": ") + file +
                       ": no object named \"" + name + "\" (" + option + ")";
        return std::nullopt;
    };
    Selection sel;
    if (o.source)
        sel.source = lookup(*o.source, "--source");
    std::unordered_set<velk::ObjectId> wanted;
    for (const std::string &name : o.objects) {
        const std::optional<velk::ObjectId> id = lookup(name, "--object");
        if (!id)
            continue;
        if (o.source && name == *o.source)
            throw Failure{exit_usage, "\"" + name + "\" is the --source object; it is only read"};
        wanted.insert(*id);
    }
    if (!missing.empty())
        throw Failure{exit_usage, missing};
    for (const velk::ObjectId id : ids) {
        if (sel.source && id == *sel.source)
            continue;
        if (o.objects.empty() || wanted.count(id))
            sel.targets.push_back(id);
    }
    return sel;
}

constexpr std::size_t summary_piece = std::size_t(1) << 20;

// Whether the converted objects changed, and with summary the summary's
// block of each (its heading, then a line for each attribute path the
// chain added, changed or removed, in colour when color is true; or "no
// change"), worked out from a copy of each object taken just before its
// conversion (a conversion writes only its target): the model is never
// held twice, nor the changes beside their lines.
struct Comparison {
    std::vector<std::string> *summary = nullptr;  // null: only whether any changed
    std::string from;                             // " from SOURCE", or ""
    bool color = false;
    bool changed = false;
    std::size_t changed_objects = 0;

    // Object id, converted, against before, its copy from before that.
    void object(const velk::Host &host, velk::ObjectId id, const velk::Row &before)
    {
        const velk::Row &after = host.attributes(id);
        std::size_t lines = 0;
        if (summary) {
            // A new piece past a megabyte, between two objects' blocks.
            if (summary->empty() || summary->back().size() >= summary_piece)
                summary->emplace_back().reserve(summary_piece + summary_piece / 4);
            std::string &text = summary->back();
            // Names show as term::name and term::attribute_name make them
            // safe to print.
            text += term::name(host.name(id));
            text += " (";
            text += term::name(host.model(id));
            text += ')';
            text += from;
            text += ":\n";
            const std::size_t heading = text.size();
            lines = md::append_lines(text, before, after, color);
            if (lines) {
                ++changed_objects;
            } else {
                text.resize(heading - 2);
                text += ": no change\n";
            }
        }
        // An object with lines changed; one without may still differ (in
        // the order of its attributes, say).
        changed = changed || lines || before != after;
    }
};

// A large model's copies and comparisons, made on a thread of their own
// while the objects are converted: the thread copies each target before
// its conversion begins (the converting thread waits for the copy of the
// one it is to convert) and compares it once its conversion is over, and
// frees the copy, so that the copies are made and freed on one thread.
// It reads the host only: the objects it copies are not being converted
// yet, those it compares are converted for good.  It keeps up to 16
// copies ahead, and sleeps until 8 more conversions are over, so that
// neither thread makes a system call per object.
class BackgroundComparison {
public:
    BackgroundComparison(const velk::Host &host, const std::vector<velk::ObjectId> &targets,
                         Comparison &comparison)
        : thread_([this, &host, &targets, &comparison] { run(host, targets, comparison); })
    {
    }
    BackgroundComparison(const BackgroundComparison &) = delete;
    BackgroundComparison &operator=(const BackgroundComparison &) = delete;
    ~BackgroundComparison()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stop_ = true;
        }
        thread_side_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Waits until target t (an index in the targets) is copied.  False
    // when the thread failed (finish throws what it threw).
    bool copied(std::size_t t)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (t < copied_ || failed_)
            return !failed_;
        converter_waits_ = true;
        converter_side_.wait(hold, [&] { return t < copied_ || failed_; });
        converter_waits_ = false;
        return !failed_;
    }
    // The first n targets are converted.
    void converted(std::size_t n)
    {
        bool wake;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            converted_ = n;
            wake = thread_waits_ && converted_ >= wanted_;
        }
        if (wake)
            thread_side_.notify_one();
    }
    // Waits until every target is compared; throws what the thread threw.
    void finish()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            all_converted_ = true;
        }
        thread_side_.notify_all();
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    static constexpr std::size_t ahead = 16, batch = 8;

    void run(const velk::Host &host, const std::vector<velk::ObjectId> &targets, Comparison &comparison)
    {
        const std::size_t n = targets.size();
        std::deque<velk::Row> copies;  // of the targets compared .. copied
        std::size_t compared = 0, copied = 0;
        try {
            while (compared < n) {
                std::size_t converted;
                {
                    std::unique_lock<std::mutex> hold(lock_);
                    // Room to copy ahead, a few more converted, or the end.
                    const auto work = [&] {
                        return stop_ || (copied < n && copied < converted_ + ahead) ||
                               compared + batch <= converted_ || (all_converted_ && compared < converted_);
                    };
                    if (!work()) {
                        wanted_ = compared + batch;
                        thread_waits_ = true;
                        thread_side_.wait(hold, work);
                        thread_waits_ = false;
                    }
                    if (stop_)
                        return;
                    converted = converted_;
                }
                // Copies first: the converting thread may wait for one.
                while (copied < n && copied < converted + ahead) {
                    copies.push_back(host.attributes(targets[copied]));
                    bool wake;
                    {
                        const std::lock_guard<std::mutex> hold(lock_);
                        copied_ = ++copied;
                        wake = converter_waits_;
                    }
                    if (wake)
                        converter_side_.notify_one();
                }
                for (; compared < converted; ++compared) {
                    comparison.object(host, targets[compared], copies.front());
                    copies.pop_front();  // freed on this thread, where it was made
                }
            }
        } catch (...) {
            const std::lock_guard<std::mutex> hold(lock_);
            error_ = std::current_exception();
            failed_ = true;
        }
        converter_side_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable thread_side_;     // more converted, or the end
    std::condition_variable converter_side_;  // another copy made
    std::size_t copied_ = 0, converted_ = 0, wanted_ = 0;
    bool thread_waits_ = false, converter_waits_ = false;
    bool all_converted_ = false, stop_ = false, failed_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the rest is set up
};

// Runs the chain on each target, one object after the other, and returns
// the ledger entries recorded, each with the object it was recorded for.
// Each target is compared with its copy from before its conversion: by
// comparison, here, or by background, on its thread.  After each target,
// converted(k) says that the first k objects of ids (the model in file
// order) are converted for good.
std::vector<std::string> convert_objects(velk::Host &host, const std::vector<velk::ObjectId> &ids,
                                         const Selection &sel, const Plan &plan, const std::string &file,
                                         Comparison &comparison, BackgroundComparison *background,
                                         const std::function<void(std::size_t)> &converted)
{
    std::size_t position = 0;  // of the last target in ids
    if (sel.source)
        host.set_read_only(*sel.source);
    std::vector<std::string> violations;
    for (std::size_t t = 0; t < sel.targets.size(); ++t) {
        const velk::ObjectId id = sel.targets[t];
        std::optional<velk::Row> before;
        if (background)
            background->copied(t);  // else it failed, and says so when finished
        else
            before.emplace(host.attributes(id));
        for (const Step &step : plan.chain) {
            const std::size_t seen = host.ledger().size();
            host.convert(step.conversion->entry, step.fn, id, sel.source ? *sel.source : id);
            for (std::size_t i = seen; i < host.ledger().size(); ++i)
                violations.push_back(file + ": " + term::name(host.name(id)) + ": contract violation: " +
                                     velk::describe(host.ledger()[i]));
        }
        if (background)
            background->converted(t + 1);
        else
            comparison.object(host, id, *before);
        if (converted) {
            // Targets are in file order.
            while (position < ids.size() && ids[position] != id)
                ++position;
            converted(position + 1);
        }
    }
    return violations;
}

// From this size on, a model's objects are compared on a thread of their
// own (for small files the thread would cost more than it saves).
constexpr std::size_t background_comparison_from = std::size_t(4) << 20;

// -o FILE: the model written while the objects are converted, on a
// thread of its own, each object once its conversion is done (a
// conversion writes only its target and reads its source); the file is
// replaced only when the conversions are over and kept the calling
// contract, else the temporary file is removed.  The thread reads the
// host only, and only objects that no conversion will write again.
class BackgroundWrite {
public:
    BackgroundWrite(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path)
        : thread_([this, &host, &ids, path] { run(host, ids, path); })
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
    // Waits until the model is written out (its flush to the disk may go
    // on): from then on the thread no longer reads the host.
    void wait_written()
    {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait(hold, [this] { return written_; });
    }
    // Waits for the end of the write; throws what it threw.
    void finish()
    {
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    struct Abandoned {};

    void run(const velk::Host &host, const std::vector<velk::ObjectId> &ids, const std::string &path)
    {
        try {
            fl::WriteOptions how;
            how.while_flushing = [this] { set_written(); };
            const fl::Content content = [&](const std::function<void(std::string_view)> &write) {
                mj::write_model(host, ids, write, [this](std::size_t k) { wait_for(k); });
            };
            fl::write_file(path, content, how);
        } catch (const Abandoned &) {
        } catch (...) {
            error_ = std::current_exception();
        }
        set_written();
    }
    // Waits for object k.  The thread writes faster than objects are
    // converted: once it has caught up, it sleeps until a few more are
    // ready, not woken for each.
    void wait_for(std::size_t k)
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (!abandoned_ && k < ready_)
            return;
        if (wanted_ != 0)
            wanted_ = k + 64;
        waiting_ = true;
        changed_.wait(hold, [&] { return abandoned_ || (k < ready_ && ready_ >= wanted_); });
        waiting_ = false;
        if (abandoned_)
            throw Abandoned{};
    }
    void set_written()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            written_ = true;
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t ready_ = 0;
    std::size_t wanted_ = 1;  // what wakes the thread; 0 once all are ready
    bool waiting_ = false;
    bool abandoned_ = false;
    bool written_ = false;
    std::exception_ptr error_;
    std::thread thread_;  // last: started once the rest is set up
};

// The warnings, "PREFIXwarning: TEXT" each, what is not printable in the
// text escaped; "warning:" in colour when color is true.
std::string warning_lines(const velk::Host &host, const std::string &prefix, bool color)
{
    std::string s;
    for (const std::string &w : host.warnings())
        s += prefix + term::paint(term::Style::warning, "warning:", color) + " " + term::escape(w) + "\n";
    return s;
}

// The ledger's entries, when there are any: they end the file's work.
bool report_ledger(const velk::Host &host, const std::vector<std::string> &violations, const Plan &plan,
                   const std::string &warning_prefix, Report &r)
{
    if (violations.empty())
        return false;
    r.status = exit_contract;
    if (!plan.o.quiet && !plan.o.check)
        r.err = warning_lines(host, warning_prefix, plan.color_err);
    for (const std::string &v : violations)
        r.err += error_lines(v);
    r.err += error_lines(plan.library + ": the library broke the host's calling contract; nothing written");
    return true;
}

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The summary's last line, the total.
std::string summary_total(const velk::Host &host, const Selection &sel, std::size_t changed,
                          const Plan &plan)
{
    return "converted " + plural(sel.targets.size(), "object", "objects") + " with " + plan.chain_name +
           ": " + std::to_string(changed) + " changed, " +
           plural(host.warnings().size(), "warning", "warnings") + "\n";
}

// Writes the result as asked: -i replaces the input when it changed, -o
// writes the model file, --json (or -o onto standard output) puts the
// model in the report in place of the summary.
void write_result(const Plan &plan, const velk::Host &host, const std::vector<velk::ObjectId> &ids,
                  const std::string &path, std::string_view original, std::size_t input_size, Report &r,
                  const std::function<void()> &while_flushing)
{
    const Options &o = plan.o;
    // A file gets the model as it is written, a megabyte at a time; the
    // model in the report is one buffer about the size of the input,
    // filled in one pass.
    const fl::Content content = [&](const std::function<void(std::string_view)> &write) {
        mj::write_model(host, ids, write);
    };
    try {
        if (o.in_place) {
            if (r.changed) {
                fl::WriteOptions how;
                how.in_place = true;
                how.backup_suffix = o.backup_suffix;
                how.original = original;
                how.while_flushing = while_flushing;
                fl::write_file(path, content, how);
            }
            return;
        }
        const bool to_stdout = o.output && fl::is_standard_output(*o.output);
        if (!o.output && !o.json)
            return;
        if (o.json || to_stdout) {
            r.out.emplace_back().reserve(input_size + input_size / 8 + 4096);
            mj::append_model(r.out.back(), host, ids);
        }
        if (o.output && !to_stdout) {
            fl::WriteOptions how;
            how.while_flushing = while_flushing;
            fl::write_file(*o.output, content, how);
        }
    } catch (const fl::Error &e) {
        throw Failure{exit_usage, e.message};
    }
}

// The most a pipe, a device or standard input may deliver:
// IGRP_CONVERT_INPUT_LIMIT bytes (a suffix K, M or G multiplies by 1024
// once, twice, thrice), else 1 GiB.
std::size_t input_limit()
{
    const char *text = std::getenv("IGRP_CONVERT_INPUT_LIMIT");
    if (!text || !*text)
        return mj::default_stream_limit;
    char *end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    int shift = 0;
    if (*end == 'K' || *end == 'M' || *end == 'G')
        shift = *end++ == 'K' ? 10 : end[-1] == 'M' ? 20 : 30;
    if (errno || end == text || *end || !std::isdigit(static_cast<unsigned char>(*text)) ||
        n > (mj::max_file_size >> shift))
        throw Failure{exit_usage, "IGRP_CONVERT_INPUT_LIMIT must be a number of bytes (a suffix K, M or G "
                                  "allowed) of at most 4G - 1, not \"" + std::string(text) + "\""};
    return static_cast<std::size_t>(n << shift);
}

// A model file read and loaded into a host.
struct Loaded {
    std::vector<velk::ObjectId> ids;
    mj::PaddedText text;  // kept only for a backup of the file
    std::size_t size = 0;
};

Loaded load_file(const Plan &plan, const std::string &path, const std::string &file, velk::Host &host)
{
    Loaded in;
    try {
        in.text = mj::read_model_file(path, plan.input_limit);
        in.size = in.text.size();
        in.ids = mj::load_model(in.text, host);
        if (!plan.o.backup_suffix)
            in.text = mj::PaddedText();
    } catch (const mj::InputError &e) {
        throw Failure{exit_bad_input, file + ": " + e.what()};
    } catch (const mj::BadInput &e) {
        throw Failure{exit_bad_input, file + ": " + e.describe()};
    }
    return in;
}

// What the report of a converted file says: the file's name for --check
// when it would change, else the summary (unless -q) and the warnings.
void fill_report(const Plan &plan, const std::string &file, bool summary, std::vector<std::string> &text_summary,
                 std::string &warnings, Report &r)
{
    const Options &o = plan.o;
    r.converted = true;
    if (o.check) {
        if (r.changed) {
            r.status = exit_would_change;
            if (!o.quiet)
                r.out = {file + "\n"};
        }
        return;
    }
    // -q leaves out the summary and the warnings, not a model asked for
    // with --json or -o -.
    if (o.quiet)
        return;
    if (summary) {
        r.separated = plan.batch;
        r.out = std::move(text_summary);
    }
    r.err = std::move(warnings);
}

// How a file's objects are compared: the summary's lines go to
// text_summary (none when it is null), after the file's heading in a
// batch.
Comparison start_comparison(const Plan &plan, const velk::Host &host, const Selection &sel, const std::string &file,
                            std::vector<std::string> *text_summary)
{
    if (text_summary && plan.batch)
        text_summary->push_back("\n==> " + file + " <==\n");
    Comparison comparison;
    comparison.summary = text_summary;
    comparison.from = sel.source ? " from " + term::name(host.name(*sel.source)) : "";
    comparison.color = plan.color_out;
    return comparison;
}

// The write made beside the conversions, given its last objects: the
// model is freed once it is written out, while the file is flushed.
void finish_write(BackgroundWrite &writing, std::size_t objects, std::optional<velk::Host> &model)
{
    writing.ready(objects, true);
    writing.wait_written();
    model.reset();
    try {
        writing.finish();
    } catch (const fl::Error &e) {
        throw Failure{exit_usage, e.message};
    }
}

void convert_model(const Plan &plan, const std::string &path, Report &r)
{
    const Options &o = plan.o;
    // The file as messages and headings show it: escaped and quoted when
    // its name is not plain printable text.
    const std::string file = term::name(fl::display_name(path));
    // The model is freed while its file is flushed to the disk, when one
    // is written, else when the work on the file ends.
    std::optional<velk::Host> model(std::in_place);
    velk::Host &host = *model;
    mj::define_attributes(host);
    const Loaded in = load_file(plan, path, file, host);
    const std::vector<velk::ObjectId> &ids = in.ids;
    const std::size_t input_size = in.size;
    const Selection sel = select_targets(host, ids, o, file);

    // The summary is printed unless the model is (--json, -o onto
    // standard output) or only whether files change is asked.
    const bool summary = !o.json && !(o.output && fl::is_standard_output(*o.output)) && !o.check && !o.quiet;
    // The summary is made as the objects are converted, on this file's
    // thread, in the report where it is printed: the printing thread only
    // writes it.
    std::vector<std::string> text_summary;
    Comparison comparison = start_comparison(plan, host, sel, file, summary ? &text_summary : nullptr);
    // A large model's objects are copied and compared on a thread of their
    // own.
    std::optional<BackgroundComparison> comparing;
    if (input_size >= background_comparison_from)
        comparing.emplace(host, sel.targets, comparison);
    // -o FILE (not standard output, nor with --json): written meanwhile.
    std::optional<BackgroundWrite> writing;
    if (o.output && !o.json && !fl::is_standard_output(*o.output))
        writing.emplace(host, ids, *o.output);
    std::function<void(std::size_t)> converted;
    if (writing)
        converted = [&](std::size_t upto) { writing->ready(upto); };
    const std::vector<std::string> violations = convert_objects(
        host, ids, sel, plan, file, comparison, comparing ? &*comparing : nullptr, converted);
    if (comparing)
        comparing->finish();
    const bool changed = comparison.changed;
    const std::size_t changed_objects = comparison.changed_objects;
    r.objects = sel.targets.size();
    r.warnings = host.warnings().size();
    const std::string warning_prefix = plan.batch ? file + ": " : "";
    if (report_ledger(host, violations, plan, warning_prefix, r))
        return;  // writing, if any, is abandoned
    r.changed = changed;

    // What the report takes from the model is taken before it is written.
    const bool quiet = o.quiet || o.check;
    if (summary)
        text_summary.push_back(summary_total(host, sel, changed_objects, plan));
    std::string warnings = quiet ? "" : warning_lines(host, warning_prefix, plan.color_err);
    if (writing) {
        finish_write(*writing, ids.size(), model);
    } else {
        write_result(plan, host, ids, path, in.text.view(), input_size, r, [&] { model.reset(); });
    }
    fill_report(plan, file, summary, text_summary, warnings, r);
}

Report convert_file(const Plan &plan, const fl::Input &input)
{
    Report r;
    if (!input.error.empty()) {
        r.status = exit_bad_input;
        r.err = error_lines(input.error);
        return r;
    }
    try {
        convert_model(plan, input.path, r);
    } catch (const Failure &f) {
        r = Report{};
        r.status = f.status;
        r.err = error_lines(f.message);
    } catch (const std::exception &e) {
        r = Report{};
        r.status = exit_usage;
        r.err = error_lines(fl::display_name(input.path) + ": " + e.what());
    }
    return r;
}

// --- printing, in input order ----------------------------------------------

// How serious a status is, for the one status of a batch: a contract
// breach, then bad input, then a usage or write error, then "would
// change", then success.
int rank(int status)
{
    switch (status) {
    case exit_ok: return 0;
    case exit_would_change: return 1;
    case exit_usage: return 2;
    case exit_bad_input: return 3;
    default: return 4;
    }
}
int worse(int a, int b) { return rank(b) > rank(a) ? b : a; }

// Writes each report's standard output part, then its standard error
// part, so that a file's block is never split by another's.
class Printer {
public:
    // Returns the report's status, or 1 when standard output failed.
    int print(const Report &r)
    {
        int status = r.status;
        std::string failed;
        if (!r.out.empty() && stdout_ok_) {
            try {
                for (std::size_t k = 0; k < r.out.size(); ++k) {
                    const bool first_block = k == 0 && r.separated && blocks_ == 0;
                    fl::write_stdout(std::string_view(r.out[k]).substr(first_block ? 1 : 0));
                }
            } catch (const fl::Error &e) {
                stdout_ok_ = false;  // said once
                failed = error_lines(e.message);
                status = worse(status, exit_usage);
            }
            ++blocks_;
        } else if (!r.out.empty()) {
            status = worse(status, exit_usage);
        }
        if (!failed.empty() || !r.err.empty()) {
            std::fputs(failed.c_str(), stderr);
            std::fputs(r.err.c_str(), stderr);
            std::fflush(stderr);
        }
        return status;
    }

private:
    std::size_t blocks_ = 0;
    bool stdout_ok_ = true;
};

// The progress line on a terminal: redrawn at most ten times a second,
// cleared before anything else is written to standard error and at the
// end.
class Progress {
public:
    explicit Progress(bool on) : on_(on) {}
    void draw(std::size_t done, std::size_t total, std::size_t objects, std::size_t failed, double seconds)
    {
        if (!on_ || total < 2)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        char line[160];
        std::snprintf(line, sizeof line, "\r\033[K%zu/%zu files, %zu objects, %zu failed, %.1f s", done, total,
                      objects, failed, seconds);
        (void)!write(2, line, std::strlen(line));
        shown_ = true;
    }
    void clear()
    {
        if (shown_)
            (void)!write(2, "\r\033[K", 4);
        shown_ = false;
    }

private:
    bool on_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

struct Totals {
    std::size_t files = 0, converted = 0, changed = 0, failed = 0, objects = 0, warnings = 0;
    void add(const Report &r)
    {
        ++files;
        if (r.converted) {
            ++converted;
            changed += r.changed;
            objects += r.objects;
            warnings += r.warnings;
        } else {
            ++failed;
        }
    }
};

std::string total_line(const Totals &t, bool check, double seconds)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.2f s", seconds);
    return plural(t.files, "file", "files") + ": " + std::to_string(t.converted) + " converted (" +
           std::to_string(t.changed) + (check ? " would change, " : " changed, ") +
           std::to_string(t.converted - t.changed) + " unchanged), " + std::to_string(t.failed) + " failed; " +
           plural(t.objects, "object", "objects") + ", " + plural(t.warnings, "warning", "warnings") + "; " +
           time + "\n";
}

// The C library's allocator gives the top of a thread's heap back to the
// system once 128 KB of it are free, and takes it back page fault by page
// fault; with a file converted per thread, each file of a batch did that
// again (in a -j run over 2,000 files three times the page faults of
// -j 1, and as many madvise calls as files, each a TLB shootdown on every
// core of the process).  For a batch, blocks of up to 4 MB come from the
// heap and up to 8 MB of free memory at its top is kept (glibc's own ratio
// of the two), so that the next file reuses what the last one freed;
// larger blocks are mapped and unmapped as before.  A single file is left
// as it was: there the heap's blocks would be kept beside the model's
// (a 5 MB model's peak grew from 19 to 25 MB).  Not when the user tuned
// the allocator through the environment.
void tune_allocator()
{
#if defined(M_TRIM_THRESHOLD) && defined(M_MMAP_THRESHOLD)
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if ((tunables && std::strstr(tunables, "glibc.malloc.")) || std::getenv("MALLOC_TRIM_THRESHOLD_") ||
        std::getenv("MALLOC_MMAP_THRESHOLD_"))
        return;
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

// The inputs, the workers that convert them and their reports, shared by
// the walk (which adds the inputs), the workers and the printing thread.
// The inputs are looked for while the first ones are converted and
// printed.  Workers take them in order, each with a host of its own (a
// worker is started with each of the first inputs, up to -j); the printing
// thread takes the reports in input order as they come, and gives the
// printed texts back to the worker that made them: freed on another
// thread, the memory of each block went back to the worker's heap under its
// lock, which then merged its free blocks, while the worker waited.
//
// Everything is used under the lock but an input that a worker took,
// which it reads without it (a deque that grows keeps its elements in
// place).
class Batch {
public:
    Batch(const Plan &plan, unsigned jobs) : plan_(plan), jobs_(jobs), ahead_(4 * std::size_t(jobs)), spent_(jobs)
    {
    }
    Batch(const Batch &) = delete;
    Batch &operator=(const Batch &) = delete;
    ~Batch() { join(); }

    // The walk hands on one input.
    void add(fl::Input input)
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            inputs_.push_back(std::move(input));
            reports_.emplace_back();
        }
        more_.notify_one();
        if (workers_.size() < jobs_) {
            try {
                workers_.emplace_back(&Batch::work, this, static_cast<unsigned>(workers_.size()));
            } catch (const std::system_error &) {
                if (workers_.empty())
                    throw;  // no thread at all: the run fails
                // Else the workers there are take the rest.
            }
        }
    }

    // The walk is over: workers without an input return, and take learns
    // the total.
    void all_added()
    {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            all_known_ = true;
            no_worker_ = workers_.empty();  // on the walk's thread, which alone adds workers
        }
        more_.notify_all();
        ready_.notify_all();
    }

    // Waits for the report of input i and takes it, the progress redrawn
    // while it waits; nullopt once every input is known and there is no
    // input i (or no worker to convert it).
    std::optional<Report> take(std::size_t i, Progress &progress, const std::function<double()> &seconds)
    {
        std::unique_lock<std::mutex> hold(lock_);
        printing_ = i;
        if (held_back_)
            room_.notify_all();
        const auto in = [&] { return i < reports_.size() && reports_[i].report; };
        while (!in() && !(all_known_ && (i >= reports_.size() || no_worker_))) {
            ready_.wait_for(hold, std::chrono::milliseconds(100));
            draw(progress, seconds());
        }
        if (!in())
            return std::nullopt;
        std::optional<Report> r = std::move(reports_[i].report);
        reports_[i].report.reset();
        return r;
    }

    // Report i was printed: its texts go back to the worker that made them.
    void give_back(std::size_t i, Report &r, Progress &progress, double seconds)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        std::vector<std::string> &back = spent_[reports_[i].worker];
        for (std::string &piece : r.out)
            back.push_back(std::move(piece));
        back.push_back(std::move(r.err));
        draw(progress, seconds);
    }

    // Called once all_added was.
    void join()
    {
        for (std::thread &t : workers_)
            if (t.joinable())
                t.join();
    }

private:
    struct Slot {
        std::optional<Report> report;
        unsigned worker = 0;  // who made it
    };

    void work(unsigned me)
    {
        std::vector<std::string> to_free;
        for (;;) {
            std::unique_lock<std::mutex> hold(lock_);
            to_free.swap(spent_[me]);
            const std::size_t i = next_++;
            more_.wait(hold, [&] { return i < inputs_.size() || all_known_; });
            if (i >= inputs_.size())
                return;
            // At most ahead_ reports wait to be printed: a slow reader of
            // standard output holds the workers back, not the memory.
            if (i >= printing_ + ahead_) {
                ++held_back_;
                room_.wait(hold, [&] { return i < printing_ + ahead_; });
                --held_back_;
            }
            const fl::Input &input = inputs_[i];
            hold.unlock();
            to_free.clear();
            Report r = convert_file(plan_, input);
            hold.lock();
            ++done_;
            objects_done_ += r.objects;
            failed_done_ += !r.converted;
            reports_[i] = {std::move(r), me};
            if (i == printing_)
                ready_.notify_one();
        }
    }

    void draw(Progress &progress, double seconds) const
    {
        progress.draw(done_, reports_.size(), objects_done_, failed_done_, seconds);
    }

    const Plan &plan_;
    const unsigned jobs_;
    const std::size_t ahead_;  // inputs taken beyond the one being printed, at most
    std::mutex lock_;
    std::condition_variable more_;   // an input was added, or all are known
    std::condition_variable ready_;  // the report that take waits for is in
    std::condition_variable room_;   // printing_ moved on
    std::deque<fl::Input> inputs_;
    std::deque<Slot> reports_;
    std::vector<std::vector<std::string>> spent_;  // per worker, printed texts to free
    bool all_known_ = false;
    bool no_worker_ = false;  // none could be started
    std::size_t next_ = 0, printing_ = 0;
    std::size_t held_back_ = 0;  // workers waiting for printing_ to move on
    std::size_t done_ = 0, objects_done_ = 0, failed_done_ = 0;
    std::vector<std::thread> workers_;  // added to by the walk only
};

// Hands the inputs that plan's PATHs name on to batch: folders are walked
// on a thread of their own (returned), so that reports are printed, and
// let go, while the walk goes on; one file is looked at here.  What the
// walk threw is kept in failed.
std::thread walk(const Plan &plan, Batch &batch, std::exception_ptr &failed)
{
    const auto collect = [&plan, &batch, &failed] {
        try {
            fl::collect_inputs(plan.paths, [&batch](fl::Input input) { batch.add(std::move(input)); });
        } catch (...) {
            failed = std::current_exception();
        }
        batch.all_added();
    };
    if (plan.batch)
        return std::thread(collect);
    collect();
    return {};
}

// One file, converted on this thread: no worker to wait for, and the main
// heap grows in large steps, where a thread's own grows a page at a time
// (one system call for each 4 KiB of a large model).
int run_one(const Plan &plan)
{
    std::vector<fl::Input> inputs;
    fl::collect_inputs(plan.paths, [&inputs](fl::Input input) { inputs.push_back(std::move(input)); });
    Printer printer;
    int status = exit_ok;
    for (const fl::Input &input : inputs)
        status = worse(status, printer.print(convert_file(plan, input)));
    return status;
}

int run(const Options &o)
{
    const auto start = std::chrono::steady_clock::now();
    const std::function<double()> seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Plan plan(o, o.library ? *o.library : default_library());
    check_operands(plan);
    load_chain(plan);
    plan.input_limit = input_limit();
    plan.color_out = term::use_color(o.color, STDOUT_FILENO);
    plan.color_err = term::use_color(o.color, STDERR_FILENO);
    if (plan.batch)
        tune_allocator();
    else
        return run_one(plan);

    Batch batch(plan, o.jobs ? o.jobs : std::min(processors(), op::max_jobs));
    std::exception_ptr walk_failed;
    std::thread walker = walk(plan, batch, walk_failed);
    Printer printer;
    // Drawn once more than one input is known.
    Progress progress(plan.batch && !o.quiet && isatty(2));
    Totals totals;
    int status = exit_ok;
    for (std::size_t i = 0;; ++i) {
        std::optional<Report> r = batch.take(i, progress, seconds);
        if (!r)
            break;
        progress.clear();
        status = worse(status, printer.print(*r));
        totals.add(*r);
        batch.give_back(i, *r, progress, seconds());
    }
    if (walker.joinable())
        walker.join();
    batch.join();
    progress.clear();
    if (walk_failed)
        std::rethrow_exception(walk_failed);
    if (plan.batch) {
        std::fputs(total_line(totals, o.check, seconds()).c_str(), stderr);
        std::fflush(stderr);
    }
    return status;
}

// The tool's version, then the file of the library it loads (exit 1 when
// that cannot be loaded).
int print_version(const Options &o)
{
    std::printf("%s %s\n", program, IGRP_VERSION);
    const std::string path = o.library ? *o.library : default_library();
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        std::printf("library: %s (cannot be loaded: %s)\n", path.c_str(), why ? why : "?");
        return exit_usage;
    }
    const std::string file = igrp::library_file::loaded_file(lib);
    std::printf("library: %s\n", file.empty() ? path.c_str() : file.c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_ok : exit_usage;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        const Options o = op::parse(argc, argv);
        if (o.help) {
            print_help();
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? exit_ok : exit_usage;
        }
        if (o.version)
            return print_version(o);
        fl::prepare();
        return run(o);
    } catch (const op::UsageError &u) {
        std::fputs(error_lines(usage(u.message).message).c_str(), stderr);
        return exit_usage;
    } catch (const Failure &f) {
        std::fputs(error_lines(f.message).c_str(), stderr);
        return f.status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return exit_usage;
    }
}
