// SPDX-License-Identifier: MIT
// scratch_test.hpp - a test with a scratch folder of its own, removed with
// all in it when the test ends.
#ifndef IGRP_TESTS_SCRATCH_TEST_HPP
#define IGRP_TESTS_SCRATCH_TEST_HPP

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

namespace tooltest {

// dir: a new folder (mkdtemp) in GoogleTest's temporary folder, named
// PREFIX-XXXXXX.  A fixture built on it calls
// ASSERT_NO_FATAL_FAILURE(ScratchTest::SetUp()) first, so that nothing is
// made at paths under an empty dir when the folder could not be made.
class ScratchTest : public ::testing::Test {
protected:
    explicit ScratchTest(std::string prefix) : prefix_(std::move(prefix)) {}

    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + prefix_ + "-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!dir.empty())
            std::filesystem::remove_all(dir, ec);
    }

    std::string dir;

private:
    std::string prefix_;
};

}  // namespace tooltest

#endif  // IGRP_TESTS_SCRATCH_TEST_HPP
