// SPDX-License-Identifier: MIT
// harness.hpp - runs the library's entry points the way a host does and
// checks the calling contract after each call.
//
// The library is loaded by file name and its entry points are found by
// name, so the checks cover whichever of them the library exports.  Each
// check builds a fresh model, calls the entry point twice on the same
// handles and holds it to the contract: the result is 1, the host's ledger
// stays empty (no handle misused, none leaked, no write to the source), a
// distinct source is left exactly as it was, and the second call leaves the
// model as the first did, with the same warnings again.
#ifndef IGRP_ABI_HARNESS_HPP
#define IGRP_ABI_HARNESS_HPP

#include "library.hpp"
#include "vocabulary.hpp"

#include <functional>
#include <string>
#include <vector>

namespace igrp_abi {

// Called right before and right after each call into the library that a
// check makes, and nowhere else.  Set them before checks run on several
// threads; the checks themselves keep nothing shared between threads.
struct CallHooks {
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
};
void set_call_hooks(CallHooks hooks);

using ModelBuilder = std::function<Scenario(velk::Host &)>;

// Runs the named entry point of lib twice on a model from build and checks
// the contract; "" when it held, otherwise what failed (a library that did
// not load, or lacks the entry point, fails too).
std::string check_entry_point(const Library &lib, const std::string &name, const ModelBuilder &build);

// What one call of an entry point left, on a fresh model from build in a
// host of the calling thread's own.
struct Outcome {
    std::string failed;  // the call's own check, "" when it held
    velk::Row target, source;
    std::vector<std::string> warnings;
    std::string ledger;  // one line per entry, "" when empty
};
Outcome call_once(const Library &lib, const std::string &name, const ModelBuilder &build);

// The path of the first place where two rows differ, "" when they are
// equal (reals compared by their bits, so a NaN equals itself).
std::string first_difference(const velk::Row &a, const velk::Row &b, const std::string &prefix = "");

}  // namespace igrp_abi

#endif  // IGRP_ABI_HARNESS_HPP
