// SPDX-License-Identifier: MIT
// library_file.hpp - which conversion library the converter loads by
// default, and which file a loaded library came from.
#ifndef IGRP_TOOLS_LIBRARY_FILE_HPP
#define IGRP_TOOLS_LIBRARY_FILE_HPP

#include <string>

namespace igrp::library_file {

// The library that the tool at exe loads when no --library is given.  The
// tool of a build tree (exe is the same file as build_tool) loads the
// library of that build tree, build_library.  Any other copy, the
// installed tool, loads the library installed beside it: installed, a path
// relative to exe's folder (resolved when it exists); it never falls back
// to a build tree.
std::string default_library(const std::string &exe, const std::string &installed,
                            const std::string &build_tool, const std::string &build_library);

// The running program's file (/proc/self/exe), or "".
std::string running_program();

// The resolved file that the library of dlopen handle was loaded from, or
// "" when it cannot be told.
std::string loaded_file(void *handle);

}  // namespace igrp::library_file

#endif  // IGRP_TOOLS_LIBRARY_FILE_HPP
