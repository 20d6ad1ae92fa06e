// SPDX-License-Identifier: MIT
// fuzz_target.cpp - libFuzzer entry: the input bytes become a model of the
// IGRP vocabulary (ByteChoices, build_model), and each of the five entry
// points, found by name in the library, runs twice on it.  After each call
// the result must be 1, the host's ledger empty, a distinct source
// unchanged, and the second call must leave the model as the first did; a
// broken check aborts, which the fuzzer reports with the input.
#include "harness.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const igrp_abi::Library &library() { return igrp_abi::conversion_library(); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (!library().loaded()) {
        std::fprintf(stderr, "cannot load %s: %s\n", IGRP_LIBRARY_FILE, library().error().c_str());
        std::abort();
    }
    for (const char *entry : igrp_abi::entry_point_names)
        if (!library().symbol(entry)) {
            std::fprintf(stderr, "the library does not export %s\n", entry);
            std::abort();
        }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    auto build = [data, size](velk::Host &host) {
        igrp_abi::ByteChoices choices(data, size);
        return igrp_abi::build_model(host, choices);
    };
    for (const char *entry : igrp_abi::entry_point_names) {
        std::string failed = igrp_abi::check_entry_point(library(), entry, build);
        if (!failed.empty()) {
            std::fprintf(stderr, "contract broken by %s: %s\n", entry, failed.c_str());
            std::abort();
        }
    }
    return 0;
}
