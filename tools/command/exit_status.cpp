// SPDX-License-Identifier: MIT
// exit_status.cpp - the order of the exit statuses, and the error lines
// that a failure is printed as.
#include "exit_status.hpp"

namespace igrp::command {

const char *const program = "igrp-convert";

namespace {

int rank(int status)
{
    switch (status) {
    case exit_ok: return 0;
    case exit_would_change: return 1;
    case exit_changed_meanwhile: return 2;
    case exit_usage: return 3;
    case exit_bad_input: return 4;
    default: return 5;
    }
}

}  // namespace

int worse(int a, int b) { return rank(b) > rank(a) ? b : a; }

Failure usage(const std::string &message)
{
    return {exit_usage, message + "\nTry '" + program + " --help' for more information."};
}

std::string error_lines(const std::string &message) { return std::string(program) + ": " + message + "\n"; }

}  // namespace igrp::command
