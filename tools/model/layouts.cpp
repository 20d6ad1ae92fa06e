// SPDX-License-Identifier: MIT
// layouts.cpp - the layouts named in a message.
#include "layouts.hpp"

namespace igrp::layouts {

std::string names()
{
    std::string s;
    for (const Layout &l : table)
        s += (s.empty() ? "" : ", ") + std::string(l.name);
    return s;
}

}  // namespace igrp::layouts
