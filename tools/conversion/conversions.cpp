// SPDX-License-Identifier: MIT
// conversions.cpp - the layout steps among the conversions, and the
// loading of a chain.
#include "conversions.hpp"

#include "term.hpp"

#include <dlfcn.h>

#include <cstring>

namespace igrp::conversion {

const Conversion *find(std::string_view name)
{
    // The match is exact, and an empty name matches no row, so load_chain rejects an empty list, a
    // doubled comma or a trailing one.
    for (const Conversion &c : table)
        if (name == c.entry || name == c.alias)
            return &c;
    return nullptr;
}

const Conversion *step_to(std::size_t at)
{
    for (const Conversion &c : table)
        if (c.layout && at < layouts::count && std::string_view(c.layout) == layouts::table[at].name)
            return &c;
    return nullptr;
}

std::optional<std::size_t> target_of(const Conversion &c)
{
    return c.layout ? layouts::find(c.layout) : std::nullopt;
}

bool steps_between(std::size_t from, std::size_t to)
{
    for (std::size_t i = from + 1; i <= to && i < layouts::count; ++i)
        if (step_to(i))
            return true;
    return false;
}

namespace {

// "  ALIAS      ENTRY", aligned as in --help.
std::string listed(const Conversion &c)
{
    std::string s = "\n  " + std::string(c.alias);
    // The width of 14 includes the newline and the indent: "7.0-8.0" makes 10 characters and gets
    // 4 spaces. A longer alias still gets one.
    s.append(s.size() < 14 ? 14 - s.size() : 1, ' ');
    return s + c.entry;
}

// The known conversions, with those that the library lacks marked.
std::string listing(void *library)
{
    std::string s;
    for (const Conversion &c : table) {
        s += listed(c);
        if (library && !dlsym(library, c.entry))
            s += "  (not in this library)";
    }
    return s;
}

}  // namespace

Chain load_chain(const std::string &path, const std::string &names)
{
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    Chain chain;
    for (std::size_t from = 0;;) {
        const std::size_t comma = names.find(',', from);
        const std::string name = names.substr(from, comma - from);
        const Conversion *c = find(name);
        if (!c)
            throw ChainError{true, "unknown conversion \"" + name + "\"; the conversions are:" + listing(lib)};
        chain.steps.push_back({c, nullptr});
        if (comma == std::string::npos)
            break;
        from = comma + 1;
    }
    if (!lib) {
        const char *why = dlerror();
        throw ChainError{false, "cannot load the conversion library: " + std::string(why ? why : path)};
    }
    for (Step &step : chain.steps) {
        void *fn = dlsym(lib, step.conversion->entry);
        if (!fn) {
            std::string has;
            for (const Conversion &k : table)
                if (dlsym(lib, k.entry))
                    has += listed(k);
            throw ChainError{false, term::file_name(path) + ": the library has no entry point " +
                                        step.conversion->entry +
                                        (has.empty() ? "; it has none of the conversions" : "; it has:" + has)};
        }
        step.fn = reinterpret_cast<velk::ConvertFn>(fn);
        chain.name += (chain.name.empty() ? "" : " then ") + std::string(step.conversion->entry);
    }
    return chain;
}

void run_chain(velk::Host &host, const Chain &chain, velk::ObjectId target, velk::ObjectId source)
{
    // Every step gets the same target and source, so the order of the chain matters.
    for (const Step &step : chain.steps)
        host.convert(step.conversion->entry, step.fn, target, source);
}

}  // namespace igrp::conversion
