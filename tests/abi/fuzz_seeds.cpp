// SPDX-License-Identifier: MIT
// fuzz_seeds.cpp - writes the fuzzer's seed corpus, one file per fixture
// and, where the build reads model files, one per object converted in each
// shipped example:
//   abi_fuzz_seeds DIR
#include "fixtures.hpp"
#ifdef IGRP_EXAMPLES_DIR
#include "example_seeds.hpp"
#endif

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
    for (const igrp_abi::Fixture &f : igrp_abi::fixtures())
        seeds.emplace_back(f.name, igrp_abi::seed_for(f));
#ifdef IGRP_EXAMPLES_DIR
    for (auto &seed : igrp_abi::example_seeds(IGRP_EXAMPLES_DIR))
        seeds.push_back(std::move(seed));
#endif
    for (const auto &[name, bytes] : seeds) {
        std::string path = std::string(argv[1]) + "/" + name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
    }
    return 0;
}
