// igrp-convert - runs a conversion of the IGRP attribute library over a
// network model file, as the host application does.
//
// The model is loaded into the in-memory host; the library is loaded with
// dlopen by file name and the entry point found with dlsym by name; each
// selected object is converted through the host, which keeps the ledger
// of the library's side of the calling contract.  The tool then shows what
// changed and the warnings the host received, or writes the converted
// model.
#include "model_diff.hpp"
#include "model_json.hpp"

#include "velk/host.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace mj = igrp::model_json;
namespace md = igrp::model_diff;

const char *const program = "igrp-convert";

enum Exit { exit_ok = 0, exit_usage = 1, exit_bad_input = 2, exit_contract = 3 };

// An error that ends the run with its exit status.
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

// The library beside the installed tool, else the one of the build tree.
std::string default_library()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        std::string dir(exe);
        dir.erase(dir.rfind('/') + 1);
        const std::string installed = dir + IGRP_INSTALLED_LIBRARY;
        char real[PATH_MAX];
        if (realpath(installed.c_str(), real))
            return real;
    }
    return IGRP_BUILD_LIBRARY;
}

void print_help()
{
    std::printf(
        "usage: %s [options] CONVERSION MODEL.json\n"
        "\n"
        "Runs a conversion of the IGRP attribute library over the objects of a\n"
        "network model file, as the host application does, and shows what changed.\n"
        "\n"
        "CONVERSION is an entry point of the library or its alias:\n",
        program);
    for (const Conversion &c : conversions)
        std::printf("  %-10s %s\n  %-10s   %s\n", c.alias, c.entry, "", c.what);
    std::printf(
        "\n"
        "Each object is converted in place (it is both target and source), or\n"
        "with --source from another object, which stays read-only.\n"
        "\n"
        "options:\n"
        "  --object NAME      convert only this object (repeatable); default: all\n"
        "  --source NAME      read from object NAME, for every object converted;\n"
        "                     NAME itself is not converted\n"
        "  -o, --output FILE  write the converted model to FILE\n"
        "  --json             print the converted model instead of the summary\n"
        "  --library PATH     the library to load (default: %s)\n"
        "  -h, --help         show this help and exit\n"
        "  --version          show the version and exit\n"
        "\n"
        "The summary (standard output) lists, per object, each attribute path\n"
        "added, changed or removed; the warnings the host received follow on\n"
        "standard error.\n"
        "\n"
        "exit status: 0 converted, 1 usage error, 2 bad input, 3 the library\n"
        "broke the host's calling contract (the ledger entries are printed).\n",
        default_library().c_str());
}

struct Options {
    std::string conversion;
    std::string model;
    std::vector<std::string> objects;
    std::optional<std::string> source;
    std::optional<std::string> output;
    std::optional<std::string> library;
    bool json = false;
    bool help = false;
    bool version = false;
};

Failure usage(const std::string &message)
{
    return {exit_usage, message + "\n(try '" + program + " --help')"};
}

Options parse_args(int argc, char **argv)
{
    Options o;
    std::vector<std::string> positional;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_done = true;
            continue;
        }
        std::optional<std::string> inline_value;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            inline_value = arg.substr(arg.find('=') + 1);
            arg.erase(arg.find('='));
        }
        const auto value = [&]() -> std::string {
            if (inline_value)
                return *inline_value;
            if (i + 1 >= argc)
                throw usage("option " + arg + " needs a value");
            return argv[++i];
        };
        const auto once = [&](std::optional<std::string> &slot) {
            if (slot)
                throw usage("option " + arg + " is given twice");
            slot = value();
        };
        const auto flag = [&](bool &slot) {
            if (inline_value)
                throw usage("option " + arg + " takes no value");
            slot = true;
        };
        if (arg == "--object")
            o.objects.push_back(value());
        else if (arg == "--source")
            once(o.source);
        else if (arg == "-o" || arg == "--output")
            once(o.output);
        else if (arg == "--library")
            once(o.library);
        else if (arg == "--json")
            flag(o.json);
        else if (arg == "-h" || arg == "--help")
            flag(o.help);
        else if (arg == "--version")
            flag(o.version);
        else
            throw usage("unknown option " + arg);
    }
    if (o.help || o.version)
        return o;
    if (positional.size() != 2)
        throw usage(positional.size() < 2 ? "a CONVERSION and a MODEL.json are needed"
                                          : "too many arguments: " + positional[2]);
    o.conversion = positional[0];
    o.model = positional[1];
    return o;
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

velk::ConvertFn load_entry(const Options &o, const std::string &library_path)
{
    void *lib = dlopen(library_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    const Conversion *c = find_conversion(o.conversion);
    if (!c)
        throw usage("unknown conversion \"" + o.conversion + "\"; the conversions are:" + listing(lib));
    if (!lib) {
        const char *why = dlerror();
        throw Failure{exit_usage, "cannot load the conversion library: " +
                                      std::string(why ? why : library_path)};
    }
    void *fn = dlsym(lib, c->entry);
    if (!fn) {
        std::string has;
        for (const Conversion &k : conversions)
            if (dlsym(lib, k.entry))
                has += listed(k);
        throw Failure{exit_usage, library_path + ": the library has no entry point " + c->entry +
                                      (has.empty() ? "; it has none of the conversions"
                                                   : "; it has:" + has)};
    }
    // The library stays loaded until the process ends.
    return reinterpret_cast<velk::ConvertFn>(fn);
}

std::string read_file(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Failure{exit_bad_input, path + ": cannot read: " + std::strerror(errno)};
    std::string text;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            close(fd);
            throw Failure{exit_bad_input, path + ": cannot read: " + std::strerror(err)};
        }
        if (n == 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

// Writes data to a temporary file in path's folder and renames it into
// place, so that path holds either its old content or all of the new.
void write_file_atomically(const std::string &path, const std::string &data)
{
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string tmp = dir + (dir.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    const auto fail = [&](const char *what, int err) {
        return Failure{exit_usage, path + ": cannot write the model (" + what + "): " + std::strerror(err)};
    };
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        throw fail("temporary file", errno);
    const auto abandon = [&](const char *what) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
        throw fail(what, err);
    };
    // The new file keeps the mode of the one it replaces.
    struct stat st;
    mode_t mode;
    if (stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0)
        abandon("mode");
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            abandon("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (fsync(fd) != 0)
        abandon("sync");
    if (close(fd) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        throw fail("close", err);
    }
    if (rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        unlink(tmp.c_str());
        throw fail("rename", err);
    }
}

void put(const std::string &s) { std::fwrite(s.data(), 1, s.size(), stdout); }

std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int run(const Options &o)
{
    const std::string library = o.library ? *o.library : default_library();
    const velk::ConvertFn fn = load_entry(o, library);
    const Conversion &conv = *find_conversion(o.conversion);

    const std::string text = read_file(o.model);
    velk::Host host;
    std::vector<velk::ObjectId> ids;
    try {
        ids = mj::load_model(text, host);
    } catch (const mj::BadInput &e) {
        throw Failure{exit_bad_input, o.model + ": " + e.describe()};
    }

    std::optional<velk::ObjectId> source;
    if (o.source) {
        source = host.find_object(*o.source);
        if (!source)
            throw Failure{exit_usage, o.model + ": no object named \"" + *o.source + "\" (--source)"};
    }
    const std::set<std::string> wanted(o.objects.begin(), o.objects.end());
    for (const std::string &name : wanted) {
        if (!host.find_object(name))
            throw Failure{exit_usage, o.model + ": no object named \"" + name + "\" (--object)"};
        if (o.source && name == *o.source)
            throw Failure{exit_usage, "\"" + name + "\" is the --source object; it is only read"};
    }
    std::vector<velk::ObjectId> targets;
    for (const velk::ObjectId id : ids) {
        if (source && id == *source)
            continue;
        if (wanted.empty() || wanted.count(host.name(id)))
            targets.push_back(id);
    }

    std::vector<velk::Row> before;
    before.reserve(targets.size());
    for (const velk::ObjectId id : targets)
        before.push_back(host.attributes(id));

    if (source)
        host.set_read_only(*source);
    std::vector<std::string> violations;
    for (const velk::ObjectId id : targets) {
        const std::size_t seen = host.ledger().size();
        host.convert(conv.entry, fn, id, source ? *source : id);
        for (std::size_t i = seen; i < host.ledger().size(); ++i)
            violations.push_back(o.model + ": " + host.name(id) + ": contract violation: " +
                                 velk::describe(host.ledger()[i]));
    }

    std::string warnings;
    for (const std::string &w : host.warnings())
        warnings += "warning: " + w + "\n";
    if (!violations.empty()) {
        std::fputs(warnings.c_str(), stderr);
        for (const std::string &v : violations)
            std::fprintf(stderr, "%s: %s\n", program, v.c_str());
        std::fprintf(stderr, "%s: %s: the library broke the host's calling contract; nothing written\n",
                     program, library.c_str());
        return exit_contract;
    }

    std::string model_text;
    if (o.output || o.json)
        model_text = mj::write_model(host, ids);
    if (o.output)
        write_file_atomically(*o.output, model_text);

    if (o.json) {
        put(model_text);
    } else {
        std::string summary;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const velk::ObjectId id = targets[i];
            const std::vector<md::Change> changes = md::diff(before[i], host.attributes(id));
            summary += host.name(id) + " (" + host.model(id) + ")";
            if (source)
                summary += " from " + host.name(*source);
            if (changes.empty()) {
                summary += ": no change\n";
                continue;
            }
            ++changed;
            summary += ":\n";
            for (const md::Change &c : changes) {
                summary += md::format(c);
                summary += '\n';
            }
        }
        summary += "converted " + plural(targets.size(), "object", "objects") + " with " +
                   conv.entry + ": " + std::to_string(changed) + " changed, " +
                   plural(host.warnings().size(), "warning", "warnings") + "\n";
        put(summary);
    }
    std::fflush(stdout);
    std::fputs(warnings.c_str(), stderr);
    return exit_ok;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        const Options o = parse_args(argc, argv);
        if (o.help) {
            print_help();
            return exit_ok;
        }
        if (o.version) {
            std::printf("%s %s\n", program, IGRP_VERSION);
            return exit_ok;
        }
        return run(o);
    } catch (const Failure &f) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, f.message.c_str());
        return f.status;
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return exit_usage;
    }
}
