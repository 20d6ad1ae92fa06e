// SPDX-License-Identifier: MIT
// layouts.cpp - the table of layouts.
#include "layouts.hpp"

namespace igrp::layouts {

// Keeps the layouts in conversion order and searches them linearly. Positions in this table are
// what find and target_of return and steps_between takes, so reordering rows changes the answers.
const Layout table[4] = {
    {"7.0", nullptr},
    {"8.0", "igrp_params_convert_70_to_80"},
    {"11.5", nullptr},  // the layouts from 8.0 to 11.5 change nothing of IGRP
    {"12.0", "igrp_parameters_11_5_to_12_0_convert"},
};

std::optional<std::size_t> find(std::string_view name)
{
    for (std::size_t i = 0; i < count; ++i)
        if (name == table[i].name)
            return i;
    return std::nullopt;
}

std::optional<std::size_t> target_of(std::string_view entry)
{
    // A null step must be skipped before the comparison, which would read through the pointer.
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].step && entry == table[i].step)
            return i;
    return std::nullopt;
}

bool steps_between(std::size_t from, std::size_t to)
{
    // Starts after from, whose own step is already behind the model: 1 to 2 gives false, 1 to 3
    // true.
    for (std::size_t i = from + 1; i <= to && i < count; ++i)
        if (table[i].step)
            return true;
    return false;
}

std::string names()
{
    std::string s;
    for (const Layout &l : table)
        s += (s.empty() ? "" : ", ") + std::string(l.name);
    return s;
}

}  // namespace igrp::layouts
