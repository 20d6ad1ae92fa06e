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
// then print.  Options: options.cpp; reading and writing files: files.cpp.
#include "files.hpp"
#include "library_file.hpp"
#include "model_diff.hpp"
#include "model_json.hpp"
#include "options.hpp"
#include "term.hpp"

#include "velk/host.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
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

enum Exit { exit_ok = 0, exit_usage = 1, exit_bad_input = 2, exit_contract = 3 };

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
        "\n"
        "Runs a conversion of the IGRP attribute library over the objects of a\n"
        "network model file, as the host application does, and shows what changed.\n"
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
         "(the ledger entries are printed).\n";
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

struct Plan {
    const Options &o;
    std::string library;
    const Conversion *conversion = nullptr;
    velk::ConvertFn fn = nullptr;
    std::string model;  // the model file
};

Failure usage(const std::string &message)
{
    return {exit_usage, message + "\n(try '" + program + " --help')"};
}

void check_operands(const Options &o)
{
    if (o.operands.size() < 2)
        throw usage("a CONVERSION and a MODEL.json are needed");
    if (o.operands.size() > 2)
        throw usage("too many arguments: " + o.operands[2]);
}

// Loads the library and finds the conversion's entry point.  The library
// stays loaded until the process ends.
void load_entry(Plan &plan)
{
    const std::string &name = plan.o.operands[0];
    void *lib = dlopen(plan.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    plan.conversion = find_conversion(name);
    if (!plan.conversion)
        throw usage("unknown conversion \"" + name + "\"; the conversions are:" + listing(lib));
    if (!lib) {
        const char *why = dlerror();
        throw Failure{exit_usage, "cannot load the conversion library: " +
                                      std::string(why ? why : plan.library)};
    }
    void *fn = dlsym(lib, plan.conversion->entry);
    if (!fn) {
        std::string has;
        for (const Conversion &k : conversions)
            if (dlsym(lib, k.entry))
                has += listed(k);
        throw Failure{exit_usage, plan.library + ": the library has no entry point " +
                                      plan.conversion->entry +
                                      (has.empty() ? "; it has none of the conversions"
                                                   : "; it has:" + has)};
    }
    plan.fn = reinterpret_cast<velk::ConvertFn>(fn);
}

// --- one model file --------------------------------------------------------

// What converting one model file gave: what goes to standard output and
// to standard error, and its exit status.
struct Report {
    int status = exit_ok;
    std::string out;
    std::string err;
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
    const auto lookup = [&](const std::string &name, const char *option) -> std::optional<velk::ObjectId> {
        const auto it = by_name.find(name);
        if (it != by_name.end())
            return it->second;
        missing += (missing.empty() ? "" : "\n" + std::string(program) + ": ") + file + ": no object named \"" + name + "\" (" + option + ")";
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

// Converts each target, and returns the ledger entries recorded, each
// with the object it was recorded for.
std::vector<std::string> convert_objects(velk::Host &host, const Selection &sel, const Plan &plan)
{
    if (sel.source)
        host.set_read_only(*sel.source);
    std::vector<std::string> violations;
    for (const velk::ObjectId id : sel.targets) {
        const std::size_t seen = host.ledger().size();
        host.convert(plan.conversion->entry, plan.fn, id, sel.source ? *sel.source : id);
        for (std::size_t i = seen; i < host.ledger().size(); ++i)
            violations.push_back(plan.model + ": " + term::name(host.name(id)) + ": contract violation: " +
                                 velk::describe(host.ledger()[i]));
    }
    return violations;
}

// The warnings, "warning: TEXT" each, what is not printable in the text
// escaped; "warning:" in colour when color is true.
std::string warning_lines(const velk::Host &host, bool color = false)
{
    std::string s;
    for (const std::string &w : host.warnings())
        s += term::paint(term::Style::warning, "warning:", color) + " " + term::escape(w) + "\n";
    return s;
}

// The ledger's entries, when there are any: the file's report.
std::optional<Report> report_ledger(const velk::Host &host, const std::vector<std::string> &violations,
                                    const Plan &plan)
{
    if (violations.empty())
        return std::nullopt;
    Report r;
    r.status = exit_contract;
    r.err = warning_lines(host, term::use_color(plan.o.color, STDERR_FILENO));
    for (const std::string &v : violations)
        r.err += error_lines(v);
    r.err += error_lines(plan.library + ": the library broke the host's calling contract; nothing written");
    return r;
}

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

term::Style style_of(md::Change::Kind kind)
{
    switch (kind) {
    case md::Change::Kind::added: return term::Style::added;
    case md::Change::Kind::changed: return term::Style::changed;
    case md::Change::Kind::removed: break;
    }
    return term::Style::removed;
}

// Per object, each attribute path added, changed or removed, and a total;
// the lines in their kind's colour when color is true.  Names show as
// term::name and term::attribute_name make them safe to print.
std::string summarise(const velk::Host &host, const Selection &sel, const std::vector<velk::Row> &before,
                      const Plan &plan, bool color)
{
    std::string summary;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < sel.targets.size(); ++i) {
        const velk::ObjectId id = sel.targets[i];
        const std::vector<md::Change> changes = md::diff(before[i], host.attributes(id));
        summary += term::name(host.name(id)) + " (" + term::name(host.model(id)) + ")";
        if (sel.source)
            summary += " from " + term::name(host.name(*sel.source));
        if (changes.empty()) {
            summary += ": no change\n";
            continue;
        }
        ++changed;
        summary += ":\n";
        for (const md::Change &c : changes) {
            summary += term::paint(style_of(c.kind), md::format(c), color);
            summary += '\n';
        }
    }
    summary += "converted " + plural(sel.targets.size(), "object", "objects") + " with " +
               plan.conversion->entry + ": " + std::to_string(changed) + " changed, " +
               plural(host.warnings().size(), "warning", "warnings") + "\n";
    return summary;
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

Report convert_file(const Plan &plan)
{
    const Options &o = plan.o;
    const std::string &file = plan.model;
    velk::Host host;
    mj::define_attributes(host);
    std::vector<velk::ObjectId> ids;
    try {
        // The text is dropped once the model is loaded.
        ids = mj::load_model(mj::read_model_file(file, input_limit()), host);
    } catch (const mj::InputError &e) {
        throw Failure{exit_bad_input, fl::display_name(file) + ": " + e.what()};
    } catch (const mj::BadInput &e) {
        throw Failure{exit_bad_input, fl::display_name(file) + ": " + e.describe()};
    }
    const Selection sel = select_targets(host, ids, o, file);

    std::vector<velk::Row> before;
    before.reserve(sel.targets.size());
    for (const velk::ObjectId id : sel.targets)
        before.push_back(host.attributes(id));

    const std::vector<std::string> violations = convert_objects(host, sel, plan);
    if (std::optional<Report> broken = report_ledger(host, violations, plan))
        return *broken;

    // Write: -o replaces the file (or writes standard output); --json
    // prints the model in place of the summary.
    Report r;
    const bool to_stdout = o.output && fl::is_standard_output(*o.output);
    if (o.output || o.json) {
        const std::string model_text = mj::write_model(host, ids);
        if (o.output && !to_stdout) {
            try {
                fl::write_file(*o.output, model_text);
            } catch (const fl::Error &e) {
                throw Failure{exit_usage, e.message};
            }
        }
        if (o.json || to_stdout)
            r.out = model_text;
    }
    if (r.out.empty())
        r.out = summarise(host, sel, before, plan, term::use_color(o.color, STDOUT_FILENO));
    r.err = warning_lines(host, term::use_color(o.color, STDERR_FILENO));
    return r;
}

// Prints a report: its standard output part, then its standard error part.
// Returns its status, or exit_usage when standard output cannot be written.
int print(const Report &r)
{
    int status = r.status;
    std::string err = r.err;
    try {
        fl::write_stdout(r.out);
    } catch (const fl::Error &e) {
        err = error_lines(e.message) + err;
        if (status == exit_ok)
            status = exit_usage;
    }
    std::fputs(err.c_str(), stderr);
    std::fflush(stderr);
    return status;
}

int run(const Options &o)
{
    check_operands(o);
    Plan plan{o, o.library ? *o.library : default_library(), nullptr, nullptr, o.operands[1]};
    load_entry(plan);
    Report r;
    try {
        r = convert_file(plan);
    } catch (const Failure &f) {
        r.status = f.status;
        r.err = error_lines(f.message);
    }
    return print(r);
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
