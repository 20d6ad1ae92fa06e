// SPDX-License-Identifier: MIT
// temporary_file.hpp - the temporary files that igrp-convert writes a
// replacement (or a new backup) into, and the signal handler that removes
// them when the process is interrupted.
#ifndef IGRP_TOOLS_TEMPORARY_FILE_HPP
#define IGRP_TOOLS_TEMPORARY_FILE_HPP

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace igrp::files {

// Sets the process up for the writer, once, before any thread starts:
// SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1 and
// SIGUSR2 remove the temporary files being written and then end the
// process as the signal does (exit status 128 + the signal's number in a
// shell); SIGXFSZ is ignored, so that a file larger than the process may
// write fails with "File too large" and is cleaned up as any other write
// error.
void prepare();

// The mode a new file gets: 0666 less the process's umask (as prepare()
// found it; 022 before).
mode_t creation_mode();

// The marker in every temporary file's name: ".NAME~igrpPID.XXXXXX", PID
// the process that made it.
constexpr const char *temporary_marker = "~igrp";

// Whether name (a name in a folder, no '/') is a temporary file of this
// tool; its maker's process id in *pid.
bool is_temporary_name(const std::string &name, pid_t *pid);

struct Registration;

// A temporary file: created in a slot of the registry that the signal
// handler reads, removed unless it was renamed.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { discard(); }

    // Creates ".NAME~igrpPID.XXXXXX" in the folder that dir (an open
    // handle, which must stay open while this object lives) is, NAME
    // shortened to fit name_max.  Returns false with errno set when it
    // cannot.
    bool create(int dir, const std::string &name, std::size_t name_max);
    // The same name, made by a hard link to the file that fd is (through
    // /proc/self/fd) instead of a new file; fd() stays -1.
    bool link_to(int dir, const std::string &name, std::size_t name_max, int fd);
    int fd() const { return fd_; }
    // Its name in the folder.
    const char *name() const;

    // Closes the file; false with errno set on an error.
    bool close_file();
    // Renames it to name in the same folder; false with errno set on an
    // error.  no_replace: fails with EEXIST where name exists.
    bool rename_to(const std::string &name, bool no_replace = false);

private:
    bool take(int dir, const std::string &name, std::size_t name_max);
    // The end of create or link_to: made or not, the slot released when not.
    bool settle(bool made);
    void discard();
    void release();

    Registration *slot_ = nullptr;
    int fd_ = -1;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_TEMPORARY_FILE_HPP
