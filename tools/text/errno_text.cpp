// SPDX-License-Identifier: MIT
// errno_text.cpp - the system's text for an errno value.
#include "errno_text.hpp"

#include <cstring>

namespace igrp::text {

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace igrp::text
