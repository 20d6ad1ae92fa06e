// SPDX-License-Identifier: MIT
// example_seeds.hpp - fuzzer seeds from the shipped example networks: one
// per object that the converter converts in an example, with the source
// that its args file names (or the object itself).
#ifndef IGRP_ABI_EXAMPLE_SEEDS_HPP
#define IGRP_ABI_EXAMPLE_SEEDS_HPP

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace igrp_abi {

// (seed name, bytes), e.g. ("example-regroup-r2", ...), for every example
// directory under dir that holds a before.json and an args file.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> example_seeds(const std::string &dir);

}  // namespace igrp_abi

#endif  // IGRP_ABI_EXAMPLE_SEEDS_HPP
