// SPDX-License-Identifier: MIT
// errno_text.hpp - the system's text for an errno value, the one way
// every room of the tool words a failed system call.
#ifndef IGRP_TOOLS_ERRNO_TEXT_HPP
#define IGRP_TOOLS_ERRNO_TEXT_HPP

#include <string>

namespace igrp::text {

// "No such file or directory" for ENOENT; an errno of a std::error_code
// (ec.value()) or of a std::system_error's code alike.
std::string errno_text(int err);

}  // namespace igrp::text

#endif  // IGRP_TOOLS_ERRNO_TEXT_HPP
