// host_fixture.hpp - a GoogleTest fixture around one in-memory host.
#ifndef IGRP_TESTS_HOST_FIXTURE_HPP
#define IGRP_TESTS_HOST_FIXTURE_HPP

#include "velk/host.hpp"

#include <gtest/gtest.h>

#include <string>

// Every test gets a fresh host; a test that leaves ledger entries fails
// with them listed, unless it cleared them after checking.
class HostTest : public ::testing::Test {
protected:
    void TearDown() override { expect_clean_ledger(); }

    void expect_clean_ledger()
    {
        std::string all;
        for (const velk::LedgerEntry &e : host.ledger())
            all += velk::describe(e) + "\n";
        EXPECT_TRUE(host.ledger().empty()) << all;
    }

    // The value at path, or a test failure naming the path.
    const velk::Value &at(velk::ObjectId id, const std::string &path)
    {
        const velk::Value *v = host.lookup(id, path);
        if (!v) {
            ADD_FAILURE() << "no value at \"" << path << "\"";
            static const velk::Value none;
            return none;
        }
        return *v;
    }

    velk::Host host;
};

#endif  // IGRP_TESTS_HOST_FIXTURE_HPP
