// fuzz_seeds.cpp - writes the fuzzer's seed corpus, one file per fixture:
//   abi_fuzz_seeds DIR
#include "fixtures.hpp"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    for (const igrp_abi::Fixture &f : igrp_abi::fixtures()) {
        std::vector<std::uint8_t> bytes = igrp_abi::seed_for(f);
        std::string path = std::string(argv[1]) + "/" + f.name;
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
