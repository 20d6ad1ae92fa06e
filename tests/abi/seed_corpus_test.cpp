// SPDX-License-Identifier: MIT
// seed_corpus_test.cpp - the committed seed corpus is what the fixtures
// record, and each seed decodes to a model that records the same bytes
// again, so the fuzzer starts from the fixtures' shapes.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<std::uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SeedCorpus, HoldsWhatTheFixturesRecord)
{
    for (const igrp_abi::Fixture &f : igrp_abi::fixtures()) {
        std::vector<std::uint8_t> seed = igrp_abi::seed_for(f);
        EXPECT_EQ(read_file(std::string(IGRP_SEED_CORPUS) + "/" + f.name), seed)
            << "fuzz/corpus/" << f.name << " is stale; rewrite the corpus with abi_fuzz_seeds "
            << IGRP_SEED_CORPUS;
    }
}

TEST(SeedCorpus, SeedsDecodeToTheModelsTheyRecord)
{
    for (const igrp_abi::Fixture &f : igrp_abi::fixtures()) {
        std::vector<std::uint8_t> seed = igrp_abi::seed_for(f);
        velk::Host decoded;
        igrp_abi::ByteChoices bytes(seed.data(), seed.size());
        igrp_abi::Scenario s = igrp_abi::build_model(decoded, bytes);

        igrp_abi::ModelChoices answers(decoded, s.target, s.source, s.table_process);
        igrp_abi::Recorder again(answers);
        velk::Host rebuilt;
        igrp_abi::Scenario r = igrp_abi::build_model(rebuilt, again);
        EXPECT_EQ(again.bytes(), seed) << f.name;
        EXPECT_EQ(rebuilt.attributes(r.target), decoded.attributes(s.target))
            << f.name << ": " << igrp_abi::first_difference(decoded.attributes(s.target), rebuilt.attributes(r.target));
        EXPECT_EQ(r.same, s.same) << f.name;
    }
}

}  // namespace
