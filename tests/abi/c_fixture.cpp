// SPDX-License-Identifier: MIT
// c_fixture.cpp - the C face of the hand-built models.
#include "c_fixture.h"

#include "fixtures.hpp"

#include <memory>
#include <string>

namespace {

// Keeps one host, its scenario and one text buffer in file-level variables, so that plain C
// functions can build a fixture, hand out its handles and read the outcome. abi_c_begin must have
// returned 1 before any of the query functions is called, since they use host directly, and
// abi_c_end closes the round.
std::unique_ptr<velk::Host> host;
igrp_abi::Scenario scenario;
std::string text;

}  // namespace

extern "C" int abi_c_begin(const char *fixture, Zel_Obj *target, Zel_Obj *source)
{
    for (const igrp_abi::Fixture &f : igrp_abi::fixtures()) {
        if (std::string(f.name) != fixture)
            continue;
        // Replaces a host left from an earlier begin. An unknown name never gets here, so it
        // leaves host, target and source as they were.
        host = std::make_unique<velk::Host>();
        scenario = f.make(*host);
        *target = host->handle(scenario.target);
        *source = host->handle(scenario.source);
        return 1;
    }
    return 0;
}

extern "C" const char *abi_c_text(int source, const char *path)
{
    const velk::Value *v = host->lookup(source ? scenario.source : scenario.target, path);
    if (!v)
        return nullptr;
    if (v->type() == velk::Type::text || v->type() == velk::Type::symbol)
        text = v->as_string();
    else if (v->type() == velk::Type::integer)
        text = std::to_string(v->as_integer());
    else
        return nullptr;
    // Points into the shared buffer, so a result must be used or copied before the next call that
    // finds a value.
    return text.c_str();
}

extern "C" int abi_c_ledger_size(void) { return int(host->ledger().size()); }
extern "C" int abi_c_live_values(void) { return int(host->live_values()); }
extern "C" int abi_c_warning_count(void) { return int(host->warnings().size()); }

extern "C" const char *abi_c_warning(int index)
{
    return index >= 0 && std::size_t(index) < host->warnings().size() ? host->warnings()[std::size_t(index)].c_str()
                                                                       : nullptr;
}

extern "C" void abi_c_end(void) { host.reset(); }
