// SPDX-License-Identifier: MIT
// file_error.hpp - the error that igrp-convert's file room throws for a
// file it cannot read or write, shared by the reader (input_file.hpp), the
// walk (input_walk.hpp) and the writer (file_writer.hpp).
#ifndef IGRP_TOOLS_FILE_ERROR_HPP
#define IGRP_TOOLS_FILE_ERROR_HPP

#include <string>

namespace igrp::files {

// A file that could not be read or written; the message names it.
struct Error {
    std::string message;
    int err = 0;  // the errno it came from, where one did
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_FILE_ERROR_HPP
