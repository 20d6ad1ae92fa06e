// SPDX-License-Identifier: MIT
// json_lines.hpp - the lines of a --report=json output, each parsed.
#ifndef IGRP_TESTS_JSON_LINES_HPP
#define IGRP_TESTS_JSON_LINES_HPP

#include "run_process.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace tooltest {

inline std::vector<nlohmann::json> json_lines(const std::string &text)
{
    std::vector<nlohmann::json> v;
    for (const std::string &line : lines(text))
        v.push_back(nlohmann::json::parse(line));
    return v;
}

}  // namespace tooltest

#endif  // IGRP_TESTS_JSON_LINES_HPP
