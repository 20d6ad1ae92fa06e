// SPDX-License-Identifier: MIT
// exit_status.hpp - the exit statuses of a run, the one status of
// several, and the error that ends a file's work (or the run) with its
// status, printed as the program's error lines.
#ifndef IGRP_TOOLS_EXIT_STATUS_HPP
#define IGRP_TOOLS_EXIT_STATUS_HPP

#include <string>

namespace igrp::command {

extern const char *const program;  // "igrp-convert"

enum Exit {
    exit_ok = 0,
    exit_usage = 1,
    exit_bad_input = 2,
    exit_contract = 3,
    exit_would_change = 4,
    exit_changed_meanwhile = 5,  // -i: a file changed between its read and its replacement
};

// The one status of several: a contract breach, then bad input, then a
// usage or write error, then "changed during the run", then "would
// change", then success.
int worse(int a, int b);

// An error that ends the work on a file (or the run) with its exit
// status; each line of the message is printed as one error.
struct Failure {
    int status;
    std::string message;
};

// A usage error: the message and a pointer to --help.
Failure usage(const std::string &message);

// "igrp-convert: MESSAGE\n"; a message of several errors has the name
// of the program at the start of each line already.
std::string error_lines(const std::string &message);

}  // namespace igrp::command

#endif  // IGRP_TOOLS_EXIT_STATUS_HPP
