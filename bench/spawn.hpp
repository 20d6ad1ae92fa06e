// SPDX-License-Identifier: MIT
// spawn.hpp - running a program as its own process for the benchmarks
// that time the converter tool.
#ifndef IGRP_BENCH_SPAWN_HPP
#define IGRP_BENCH_SPAWN_HPP

#include <string>
#include <vector>

namespace bench {

// Runs args[0] with args, standard output and error to /dev/null (standard
// output to the file output when it is given), and waits for it.  Returns
// its exit status, or -1 when it could not run or did not exit; with
// peak_bytes, stores its peak resident memory there.
int run_quietly(const std::vector<std::string> &args, double *peak_bytes = nullptr,
                const char *output = nullptr);

}  // namespace bench

#endif
