// SPDX-License-Identifier: MIT
// The library on many threads at once: each thread has its own in-memory
// host (the current host is per thread) and runs all five entry points
// over every fixture, round after round, in an order of its own.  Every
// call must leave what the same call left in a serial run: the target and
// the source, the warnings, the ledger.  Under the thread sanitizer (the
// tsan preset) the run must also draw no report, which fails the test
// program.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace igrp_abi;

constexpr int threads = 16;
constexpr int rounds = 20;

const Library &library() { return conversion_library(); }

// "" when the two outcomes are the same, otherwise where they differ.
std::string difference(const Outcome &serial, const Outcome &now)
{
    if (now.failed != serial.failed)
        return "check: \"" + now.failed + "\", serially \"" + serial.failed + "\"";
    if (std::string d = first_difference(serial.target, now.target); !d.empty())
        return "target at " + d;
    if (std::string d = first_difference(serial.source, now.source); !d.empty())
        return "source at " + d;
    if (now.warnings != serial.warnings)
        return "warnings";
    if (now.ledger != serial.ledger)
        return "ledger:" + now.ledger + "\nserially:" + serial.ledger;
    return "";
}

TEST(Threads, EveryEntryPointOnEveryFixtureGivesTheSerialResultOnSixteenThreads)
{
    ASSERT_TRUE(library().loaded()) << library().error();
    const std::vector<EntryCase> cases = entry_cases();
    ASSERT_FALSE(cases.empty());

    std::vector<Outcome> serial;
    for (const EntryCase &c : cases) {
        serial.push_back(call_once(library(), c.entry, c.fixture.make));
        // The fixtures are chosen to give work: the serial run itself holds.
        EXPECT_EQ(serial.back().failed, "") << c.test_name();
        EXPECT_EQ(serial.back().ledger, "") << c.test_name();
    }

    std::atomic<int> ready{0};
    std::vector<std::string> first_fault(threads);
    std::vector<std::size_t> calls(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            // All threads start together, so the calls overlap.
            ++ready;
            while (ready.load() < threads)
                std::this_thread::yield();
            for (int r = 0; r < rounds; ++r)
                for (std::size_t k = 0; k < cases.size(); ++k) {
                    // Thread t starts the round at its own case and, on odd
                    // threads, goes backwards.
                    std::size_t i = (k + static_cast<std::size_t>(t) * 7 + static_cast<std::size_t>(r)) % cases.size();
                    if (t % 2)
                        i = cases.size() - 1 - i;
                    const Outcome now = call_once(library(), cases[i].entry, cases[i].fixture.make);
                    ++calls[t];
                    const std::string d = difference(serial[i], now);
                    if (!d.empty() && first_fault[t].empty())
                        first_fault[t] = cases[i].test_name() + ", round " + std::to_string(r) + ": " + d;
                }
        });
    for (std::thread &th : pool)
        th.join();

    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(first_fault[t], "") << "thread " << t;
        EXPECT_EQ(calls[t], rounds * cases.size()) << "thread " << t;
    }
}

}  // namespace
