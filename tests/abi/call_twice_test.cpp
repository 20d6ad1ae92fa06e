// SPDX-License-Identifier: MIT
// call_twice_test.cpp - every entry point, called twice with the same
// handles on each hand-built model, leaves the model as one call does and
// repeats its warnings; each call returns 1, misuses no handle, leaks no
// value and leaves a distinct source as it was.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class CallTwice : public ::testing::TestWithParam<igrp_abi::EntryCase> {};

TEST_P(CallTwice, SecondCallRepeatsTheFirst)
{
    const char *entry = GetParam().entry;
    const igrp_abi::Fixture &fixture = GetParam().fixture;
    EXPECT_EQ(igrp_abi::check_entry_point(igrp_abi::conversion_library(), entry, fixture.make), "")
        << entry << " on " << fixture.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CallTwice, ::testing::ValuesIn(igrp_abi::entry_cases()),
                         igrp_abi::EntryCase::Name());

}  // namespace
