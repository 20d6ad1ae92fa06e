// SPDX-License-Identifier: MIT
// descriptors.hpp - the run's file descriptors: the soft limit raised to
// the hard one at the start, and what the run's parts may hold open at
// once within it, so that no -j and no depth of folders runs out of them.
#ifndef IGRP_TOOLS_DESCRIPTORS_HPP
#define IGRP_TOOLS_DESCRIPTORS_HPP

#include <cstddef>

namespace igrp::files {

// Raises the soft limit on open files (RLIMIT_NOFILE) to the hard one, and
// shares what the limit then allows among the run's parts (below).  Called
// once, at the start; without it the shares are those of 1024.
void raise_open_file_limit();

// The folder handles a walk keeps open at most: the folders it is in
// beyond these are let go and opened again through their parent.
std::size_t walk_handles();

// The folders waiting for their flush at the end of the run, at most,
// before they are flushed early.
std::size_t flush_handles();

// Whether err is a shortage of the system's or the process's resources
// (descriptors, memory), not something about the file itself: the run
// then fails (status 1), the file is not bad input.
bool resource_error(int err);

// Held while one file's work has its descriptors open (its input, its
// folder, its temporary file, its backup): at most so many files at once
// as the limit allows whatever -j is; the others wait for one to end.
class DescriptorShare {
public:
    DescriptorShare();
    ~DescriptorShare();
    DescriptorShare(const DescriptorShare &) = delete;
    DescriptorShare &operator=(const DescriptorShare &) = delete;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_DESCRIPTORS_HPP
