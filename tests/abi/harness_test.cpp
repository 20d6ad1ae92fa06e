// SPDX-License-Identifier: MIT
// harness_test.cpp - each contract check fires on the fault it is there
// for: entry points of a library built to break the contract one way each.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Breach {
    const char *entry;
    const char *fixture;
    const char *reported;  // part of what the check reports
};

const Breach breaches[] = {
    {"igrp_returns_zero", "nothing", "first call: returned 0"},
    {"igrp_leaks_value", "regrouping", "leaked value"},
    {"igrp_destroys_twice", "regrouping", "double destroy"},
    {"igrp_writes_source", "regrouping", "write to a read-only object"},
    {"igrp_counts_calls", "nothing", "second call: the model changed again at Calls"},
    {"igrp_warns_once", "nothing", "second call: warnings differ"},
    {"ip_protocol_ospf_process_tag_convert", "ospf_tags", "the caller's target table handle changed"},
    {"ip_protocol_zel_handles_destroy", "ospf_tags", "1 table value(s) left alive"},
};

TEST(Harness, ReportsEveryBreachOfTheContract)
{
    velk::Host host;  // binds the host functions that the faulty library calls
    igrp_abi::Library lib(IGRP_FAULTY_LIBRARY_FILE);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const Breach &b : breaches) {
        const igrp_abi::Fixture *fixture = nullptr;
        for (const igrp_abi::Fixture &f : igrp_abi::fixtures())
            if (std::string(f.name) == b.fixture)
                fixture = &f;
        ASSERT_NE(fixture, nullptr) << b.fixture;
        std::string failed = igrp_abi::check_entry_point(lib, b.entry, fixture->make);
        EXPECT_NE(failed.find(b.reported), std::string::npos)
            << b.entry << " should report \"" << b.reported << "\"; reported: \"" << failed << "\"";
    }
}

}  // namespace
