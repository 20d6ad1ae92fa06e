// SPDX-License-Identifier: MIT
// library_file_test.cpp - what the built libigrp_network_attr_conv.so itself
// shows: the libraries it needs, the symbols it leaves to others, the data it
// could write at run time, and the deepest chain of its own stack frames.
//
// These read the file with the binutils (readelf, objdump) and the compiler's
// -fstack-usage output, so they describe the production build only; the
// sanitizer build instruments the code and links its own runtime.
#include "library.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <dirent.h>

namespace {

const char *const library_file = IGRP_LIBRARY_FILE;
const char *const object_dir = IGRP_OBJECT_DIR;        // the library's objects and .su files
const char *const host_header = IGRP_HOST_INTERFACE_H;  // declares every host function

constexpr long stack_limit = 4096;

std::string run(const std::string &command)
{
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) {
        ADD_FAILURE() << "cannot run: " << command;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.append(buf, n);
    return out;
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::vector<std::string> words(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::string join(const std::set<std::string> &names)
{
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The names of the functions that host_interface.h declares.
std::set<std::string> host_functions()
{
    std::ifstream in(host_header);
    std::stringstream text;
    text << in.rdbuf();
    std::set<std::string> names;
    std::regex decl(R"(\b(Zel_[A-Za-z_]+)\s*\()");
    const std::string s = text.str();
    for (std::sregex_iterator it(s.begin(), s.end(), decl), end; it != end; ++it)
        names.insert((*it)[1]);
    return names;
}

struct DynSymbol {
    std::string name;     // without its version
    std::string version;  // "GLIBC_2.2.5", or "" when unversioned
    std::string bind;     // GLOBAL, WEAK
    bool defined;
};

std::vector<DynSymbol> dynamic_symbols()
{
    std::vector<DynSymbol> out;
    for (const std::string &line : lines(run("readelf --dyn-syms -W " + std::string(library_file)))) {
        std::vector<std::string> w = words(line);
        // "  3: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND snprintf@GLIBC_2.2.5 (2)"
        if (w.size() < 8 || w[0].back() != ':' || w[0] == "Num:")
            continue;
        DynSymbol s;
        s.name = w[7];
        s.bind = w[4];
        s.defined = w[6] != "UND";
        std::string::size_type at = s.name.find('@');
        if (at != std::string::npos) {
            s.version = s.name.substr(s.name.find_first_not_of('@', at));
            s.name.erase(at);
        }
        out.push_back(s);
    }
    return out;
}

// The host functions come from the process that loads the library, so it
// names no host library: only the C library.
TEST(LibraryFile, NeedsOnlyTheCLibrary)
{
    const std::set<std::string> allowed = {"libc.so.6"};
    std::set<std::string> needed;
    std::regex entry(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    for (const std::string &line : lines(run("readelf -dW " + std::string(library_file)))) {
        std::smatch m;
        if (std::regex_search(line, m, entry))
            needed.insert(m[1]);
    }
    EXPECT_TRUE(needed.count("libc.so.6")) << "needed: " << join(needed);
    for (const std::string &lib : needed)
        EXPECT_TRUE(allowed.count(lib)) << lib << " is needed; needed: " << join(needed);
}

TEST(LibraryFile, LeavesEveryHostFunctionUndefined)
{
    const std::set<std::string> host = host_functions();
    ASSERT_EQ(host.size(), 12u) << "declared: " << join(host);

    std::set<std::string> used;
    for (const DynSymbol &s : dynamic_symbols()) {
        if (s.name.rfind("Zel_", 0) != 0)
            continue;
        EXPECT_FALSE(s.defined) << s.name << " is defined in the library";
        EXPECT_TRUE(host.count(s.name)) << s.name << " is no host function";
        EXPECT_TRUE(s.version.empty()) << s.name << " is bound to version " << s.version;
        used.insert(s.name);
    }
    EXPECT_FALSE(used.empty()) << "the library calls no host function";

    // No local copy of a host function either, under any binding.
    std::regex local_copy(R"(\s(FUNC|OBJECT|NOTYPE)\s+\w+\s+\w+\s+(\d+)\s+(Zel_\w+)$)");
    for (const std::string &line : lines(run("readelf -sW " + std::string(library_file)))) {
        std::smatch m;
        if (std::regex_search(line, m, local_copy))
            ADD_FAILURE() << m[3] << " has a definition in section " << m[2];
    }
}

// Whatever the library takes from elsewhere beyond the host is the C
// library's, and none of it allocates, starts threads or unwinds.
TEST(LibraryFile, TakesNoRuntimeAllocatorOrThreadsFromElsewhere)
{
    const std::set<std::string> host = host_functions();
    // Weak references that the toolchain's start-up code puts into every
    // shared object; they stay unresolved unless something provides them.
    const std::set<std::string> toolchain = {"_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable",
                                             "__gmon_start__", "__cxa_finalize"};
    const std::set<std::string> forbidden = {
        "malloc", "calloc", "realloc", "reallocarray", "free", "aligned_alloc", "posix_memalign",
        "memalign", "valloc", "pvalloc", "strdup", "strndup", "asprintf", "vasprintf", "open_memstream",
        "__tls_get_addr", "__cxa_atexit", "__cxa_thread_atexit_impl", "atexit", "getenv"};
    std::set<std::string> libc;
    for (const DynSymbol &s : dynamic_symbols()) {
        if (s.defined || host.count(s.name))
            continue;
        if (toolchain.count(s.name)) {
            EXPECT_EQ(s.bind, "WEAK") << s.name;
            continue;
        }
        EXPECT_EQ(s.version.rfind("GLIBC_", 0), 0u)
            << s.name << " comes from outside the C library (version \"" << s.version << "\")";
        EXPECT_FALSE(forbidden.count(s.name)) << "the library calls " << s.name;
        EXPECT_NE(s.name.rfind("pthread_", 0), 0u) << "the library calls " << s.name;
        EXPECT_NE(s.name.rfind("_Z", 0), 0u) << "the library calls C++ " << s.name;
        libc.insert(s.name);
    }
    std::cout << "from the C library: " << join(libc) << "\n";
}

struct Section {
    std::string name;
    unsigned long addr = 0, size = 0;
    bool writable = false;
};

// Nothing that the library itself defines can be written at run time:
// every writable section is either made read-only after relocation (the
// const tables with addresses, the GOT, .dynamic, .init_array) or holds
// only what the toolchain's start-up files put into every shared object.
TEST(LibraryFile, DefinesNoWritableDataOfItsOwn)
{
    // crtbeginS.o: __dso_handle (the object's identity for __cxa_finalize,
    // one pointer in .data), completed.0 (its "destructors ran" flag, one
    // byte in .bss) and __TMC_END__ (an address marker of no size).
    const std::set<std::string> toolchain_data = {"__dso_handle", "completed.0", "__TMC_END__"};
    constexpr unsigned long toolchain_bytes = 16;  // one pointer and one padded flag

    unsigned long relro_begin = 0, relro_end = 0;
    for (const std::string &line : lines(run("readelf -lW " + std::string(library_file)))) {
        std::vector<std::string> w = words(line);
        if (w.size() >= 6 && w[0] == "GNU_RELRO") {
            relro_begin = std::stoul(w[2], nullptr, 16);
            relro_end = relro_begin + std::stoul(w[5], nullptr, 16);
        }
    }
    ASSERT_NE(relro_end, 0u) << "no GNU_RELRO segment: relocated tables would stay writable";

    std::map<int, Section> writable;  // by section index, those writable at run time
    std::regex header(R"(^\s*\[\s*(\d+)\]\s+(.*)$)");
    for (const std::string &line : lines(run("readelf -SW " + std::string(library_file)))) {
        std::smatch m;
        if (!std::regex_match(line, m, header))
            continue;
        std::vector<std::string> w = words(m[2]);
        // name type address offset size entsize [flags] link info align
        if (w.size() < 9 || w[0] == "Name")
            continue;
        Section s;
        s.name = w[0];
        s.addr = std::stoul(w[2], nullptr, 16);
        s.size = std::stoul(w[4], nullptr, 16);
        s.writable = w.size() == 10 && w[6].find('W') != std::string::npos;
        bool protected_after_load = s.addr >= relro_begin && s.addr + s.size <= relro_end;
        if (s.writable && !protected_after_load)
            writable[std::stoi(m[1])] = s;
    }

    unsigned long bytes = 0;
    std::string sections;
    for (const auto &[index, s] : writable) {
        bytes += s.size;
        sections += " " + s.name + "(" + std::to_string(s.size) + ")";
    }
    EXPECT_LE(bytes, toolchain_bytes) << "writable at run time:" << sections;

    for (const std::string &line : lines(run("readelf -sW " + std::string(library_file)))) {
        std::vector<std::string> w = words(line);
        // num: value size type bind vis ndx name
        if (w.size() < 8 || w[0].back() != ':' || w[0] == "Num:" || w[6] == "UND" || w[6] == "ABS")
            continue;
        if (w[3] == "SECTION" || w[3] == "FILE")
            continue;
        auto it = writable.find(std::atoi(w[6].c_str()));
        if (it != writable.end()) {
            EXPECT_TRUE(toolchain_data.count(w[7]))
                << w[7] << " (" << w[3] << ", " << w[2] << " bytes) is writable data in " << it->second.name;
        }
    }
}

// --- stack ----------------------------------------------------------------

// "int foo(Zel_Obj, Zel_Obj)", "void {anonymous}::bar(...)",
// "baz(char*) [clone .constprop.0]", "qux.cold" -> "foo", "bar", "baz", "qux".
std::string bare_name(std::string s)
{
    for (const char *ns : {"(anonymous namespace)::", "{anonymous}::"})
        for (std::string::size_type p; (p = s.find(ns)) != std::string::npos;)
            s.erase(p, std::char_traits<char>::length(ns));
    std::string::size_type paren = s.find('(');
    if (paren != std::string::npos)
        s.erase(paren);
    std::string::size_type space = s.find_last_of(" :*&");
    if (space != std::string::npos)
        s.erase(0, space + 1);
    std::string::size_type dot = s.find('.');
    if (dot != std::string::npos)
        s.erase(dot);
    return s;
}

struct Frame {
    long bytes = -1;       // from -fstack-usage; -1 when it has no figure
    bool unbounded = false;
    std::set<std::string> callees;  // by bare name, the library's and others'
    bool indirect = false;  // calls through a pointer
};

std::vector<std::string> stack_usage_files(const std::string &dir)
{
    std::vector<std::string> out;
    std::unique_ptr<DIR, int (*)(DIR *)> d(opendir(dir.c_str()), closedir);
    if (!d)
        return out;
    while (dirent *e = readdir(d.get())) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".su") == 0)
            out.push_back(path);
        else if (e->d_type == DT_DIR) {
            for (const std::string &p : stack_usage_files(path))
                out.push_back(p);
        }
    }
    return out;
}

class StackChain {
public:
    StackChain()
    {
        // "file.cpp:80:25:int name(Zel_Obj, Zel_Obj)<TAB>1376<TAB>dynamic,bounded"
        for (const std::string &file : stack_usage_files(object_dir)) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                std::string::size_type t1 = line.find('\t'), t2 = line.rfind('\t');
                if (t1 == std::string::npos || t1 == t2)
                    continue;
                std::string where = line.substr(0, t1);
                std::string::size_type c = 0;
                for (int i = 0; i < 3 && c != std::string::npos; ++i)
                    c = where.find(':', c + (i ? 1 : 0));
                std::string decl = c == std::string::npos ? where : where.substr(c + 1);
                Frame &f = frames_[bare_name(decl)];
                f.bytes = std::max(f.bytes, std::atol(line.c_str() + t1 + 1));
                std::string qualifiers = line.substr(t2 + 1);
                if (qualifiers.find("dynamic") != std::string::npos &&
                    qualifiers.find("bounded") == std::string::npos)
                    f.unbounded = true;
            }
        }

        // Calls from the disassembly of the library's code.
        std::regex label(R"(^[0-9a-f]+ <(.*)>:$)");
        std::regex branch(R"(^\s*[0-9a-f]+:\s+(call|jmp)\w*\s+(.*)$)");
        std::string current;
        for (const std::string &line :
             lines(run("objdump -d -C --no-show-raw-insn -j .text " + std::string(library_file)))) {
            std::smatch m;
            if (std::regex_match(line, m, label)) {
                current = bare_name(m[1]);
                defined_.insert(current);
                continue;
            }
            if (current.empty() || !std::regex_match(line, m, branch))
                continue;
            std::string op = m[1], arg = m[2];
            if (arg.find('*') == 0) {
                if (op == "call")
                    frames_[current].indirect = true;
                continue;
            }
            std::string::size_type lt = arg.find('<'), gt = arg.rfind('>');
            if (lt == std::string::npos || gt == std::string::npos)
                continue;
            std::string target = arg.substr(lt + 1, gt - lt - 1);
            if (target.find("+0x") != std::string::npos)  // a branch within a function
                continue;
            std::string::size_type plt = target.find("@plt");
            if (plt != std::string::npos)
                target.erase(plt);
            target = bare_name(target);
            if (target != current)
                frames_[current].callees.insert(target);
        }
    }

    // Bytes of the deepest chain of the library's own frames from fn, or
    // -1 with why in error.
    long deepest(const std::string &fn, std::string &error, std::string &chain)
    {
        std::vector<std::string> path;
        return deepest(fn, error, chain, path);
    }

    const std::set<std::string> &defined() const { return defined_; }

private:
    long deepest(const std::string &fn, std::string &error, std::string &chain,
                 std::vector<std::string> &path)
    {
        for (const std::string &p : path)
            if (p == fn) {
                error = "recursion through " + fn;
                return -1;
            }
        const Frame &f = frames_[fn];
        if (f.bytes < 0) {
            error = fn + " has no -fstack-usage figure";
            return -1;
        }
        if (f.unbounded) {
            error = fn + " has a frame of unbounded size";
            return -1;
        }
        if (f.indirect) {
            error = fn + " calls through a pointer";
            return -1;
        }
        path.push_back(fn);
        long below = 0;
        std::string below_chain;
        for (const std::string &callee : f.callees) {
            if (!defined_.count(callee))
                continue;  // the host's or the C library's frames, not ours
            std::string c;
            long d = deepest(callee, error, c, path);
            if (d < 0)
                return -1;
            if (d > below) {
                below = d;
                below_chain = c;
            }
        }
        path.pop_back();
        chain = fn + " (" + std::to_string(f.bytes) + ")" + (below_chain.empty() ? "" : " > " + below_chain);
        return f.bytes + below;
    }

    std::map<std::string, Frame> frames_;
    std::set<std::string> defined_;  // functions with code in the library
};

TEST(LibraryFile, EveryEntryPointStaysWithin4KiBOfStack)
{
    StackChain stack;
    int checked = 0;
    for (const std::string &name : igrp_abi::export_names()) {
        ASSERT_TRUE(stack.defined().count(name)) << name << " has no code in the library";
        std::string error, chain;
        long bytes = stack.deepest(name, error, chain);
        ASSERT_GE(bytes, 0) << name << ": " << error;
        EXPECT_LE(bytes, stack_limit) << name << ": " << chain;
        std::cout << name << ": " << bytes << " bytes: " << chain << "\n";
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
