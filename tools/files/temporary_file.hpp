// SPDX-License-Identifier: MIT
// temporary_file.hpp - the temporary files that igrp-convert writes a
// replacement into, and the signal handler that removes them when the
// process is interrupted.
#ifndef IGRP_TOOLS_TEMPORARY_FILE_HPP
#define IGRP_TOOLS_TEMPORARY_FILE_HPP

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace igrp::files {

// Sets the process up for the writer, once, before any thread starts:
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files being
// written and then end the process as the signal does (exit status 128 +
// the signal's number in a shell); SIGXFSZ is ignored, so that a file
// larger than the process may write fails with "File too large" and is
// cleaned up as any other write error.
void prepare();

// The mode a new file gets: 0666 less the process's umask (as prepare()
// found it; 022 before).
mode_t creation_mode();

struct Registration;

// A temporary file: created in a slot of the registry that the signal
// handler reads, removed unless it was renamed.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { discard(); }

    // Creates "DIR/.NAME.XXXXXX" (NAME shortened to fit name_max).  Returns
    // false with errno set when it cannot.
    bool create(const std::string &dir, const std::string &name, std::size_t name_max);
    int fd() const { return fd_; }
    const char *path() const;

    // Closes the file; false with errno set on an error.
    bool close_file();
    // Renames it to path; false with errno set on an error.
    bool rename_to(const std::string &path);

private:
    void discard();
    void release();

    Registration *slot_ = nullptr;
    int fd_ = -1;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_TEMPORARY_FILE_HPP
