// SPDX-License-Identifier: MIT
// input_access.hpp - what -i's replacement (in_place.cpp) reads of an
// input held since its read (OpenedInput): the descriptor, the folder and
// name it is replaced under, its status as read, the link it was reached
// through, and whether the name is still the file read.  Used only inside
// tools/files, so that the reader's header names nothing of the writer's.
#ifndef IGRP_TOOLS_INPUT_ACCESS_HPP
#define IGRP_TOOLS_INPUT_ACCESS_HPP

#include "input_file.hpp"

#include <sys/stat.h>

#include <string>

namespace igrp::files {

// A read-only view of an OpenedInput's state, its members named as the
// input's own; it lives no longer than the input it views.
struct InputAccess {
    explicit InputAccess(const OpenedInput &in)
        : fd_(in.fd_), dir_(in.dir_), name_(in.name_), st_(in.st_), through_link_(in.through_link_),
          link_dir_(in.link_dir_), link_name_(in.link_name_), in_(in)
    {
    }
    InputAccess(const InputAccess &) = delete;
    InputAccess &operator=(const InputAccess &) = delete;

    // Why the name is no longer the file read; empty when it still is.
    std::string change_since_read() const { return in_.change_since_read(); }

    const int &fd_;
    const int &dir_;
    const std::string &name_;
    const struct stat &st_;
    const bool &through_link_;
    const int &link_dir_;
    const std::string &link_name_;

private:
    const OpenedInput &in_;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_INPUT_ACCESS_HPP
