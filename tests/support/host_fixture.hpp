// SPDX-License-Identifier: MIT
// host_fixture.hpp - a GoogleTest fixture around one in-memory host, and
// how its values print in failure messages.
#ifndef IGRP_TESTS_HOST_FIXTURE_HPP
#define IGRP_TESTS_HOST_FIXTURE_HPP

#include "velk/host.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velk {

// Values in failure messages: type, fault mark and content (long texts cut).
inline void PrintTo(const Value &v, std::ostream *os)
{
    *os << type_name(v.type()) << (v.unreadable() ? " (unreadable)" : "") << " ";
    switch (v.type()) {
    case Type::integer: *os << v.as_integer(); break;
    case Type::real:    *os << v.as_real(); break;
    case Type::text:
    case Type::symbol:
        *os << '"' << v.as_string().substr(0, 40) << (v.as_string().size() > 40 ? "...\"" : "\"")
            << " (" << v.as_string().size() << " chars)";
        break;
    case Type::table:
        *os << "kind " << v.as_table().kind << ", " << v.as_table().rows.size() << " rows";
        break;
    }
}

}  // namespace velk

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
