// SPDX-License-Identifier: MIT
// fixtures.hpp - hand-built router models for the contract checks: one or
// more per conversion, each showing a shape the conversions must survive
// (full models, missing and unreadable attributes, missing rows, process
// tags of every kind, long names, target and source one object or two).
// The same models seed the fuzzer's corpus.
#ifndef IGRP_ABI_FIXTURES_HPP
#define IGRP_ABI_FIXTURES_HPP

#include "vocabulary.hpp"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace igrp_abi {

struct Fixture {
    const char *name;
    Scenario (*make)(velk::Host &host);
};

const std::vector<Fixture> &fixtures();

// The fuzzer input that decodes to the fixture's share of the vocabulary.
std::vector<std::uint8_t> seed_for(const Fixture &fixture);

// One entry point on one fixture: every pair, for parameterised tests.
struct EntryCase {
    const char *entry;
    Fixture fixture;
    std::string test_name() const { return std::string(entry) + "__" + fixture.name; }
    // The name generator of a suite of all the cases:
    // INSTANTIATE_TEST_SUITE_P(P, S, ValuesIn(entry_cases()), EntryCase::Name()).
    struct Name {
        template <class ParamInfo>
        std::string operator()(const ParamInfo &info) const { return info.param.test_name(); }
    };
};
std::vector<EntryCase> entry_cases();

// Test listings and failure messages show a case by its names.
inline void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.entry << " on " << c.fixture.name; }

}  // namespace igrp_abi

#endif  // IGRP_ABI_FIXTURES_HPP
