// SPDX-License-Identifier: MIT
// temporary_file.hpp - the temporary files that igrp-convert writes a
// replacement (or a new backup) into, and the signal handler that removes
// them when the process is interrupted.
#ifndef IGRP_TOOLS_TEMPORARY_FILE_HPP
#define IGRP_TOOLS_TEMPORARY_FILE_HPP

#include <signal.h>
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

// The marker in every temporary file's name: ".NAME~igrpKPID.XXXXXX", K
// the kind below, PID the process that made it, X random letters.
constexpr const char *temporary_marker = "~igrp";

// What a temporary file may hold, and so what may become of it when the
// run that made it ends without removing it.
enum class TemporaryKind {
    // 'n': content this run made (a new model), never anything else:
    // removed freely, since it exists only to be renamed into place.
    made,
    // 'k': a name that holds, or may come to hold, bytes that are to be
    // kept (a backup on its way to its name, a file swapped out of its
    // place): removed only while another name holds the same file, else
    // brought back under a visible name.  The names of earlier versions of
    // the tool (".NAME~igrpPID.XXXXXX", no kind) are taken as this kind.
    kept,
};

// Whether name (a name in a folder, no '/') is a temporary file of this
// tool; its maker's process id in *pid and its kind in *kind.
bool is_temporary_name(const std::string &name, pid_t *pid, TemporaryKind *kind = nullptr);

// Renames from to to in the folder dir, never over a file there
// (RENAME_NOREPLACE; where the file system lacks the flag, a look first);
// false with errno set (EEXIST: to exists) when it cannot.
bool rename_new(int dir, const char *from, const char *to);

// The visible name that a temporary file of kind kept was made for (the
// NAME of ".NAME~igrp...", as far as the name limit left it); empty for
// another name.
std::string temporary_base(const std::string &name);

// While an object of this class lives, the thread's ending signals are
// blocked and their handler, running on another thread, waits before it
// removes any temporary file: a temporary file is created and registered,
// or changes what it holds (a swap), as one step for the handler.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

private:
    sigset_t saved_;
};

struct Registration;

// A temporary file: created in a slot of the registry that the signal
// handler reads, removed unless it was renamed.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { discard(); }

    // Creates ".NAME~igrpKPID.XXXXXX" in the folder that dir (an open
    // handle, which must stay open while this object lives) is, NAME
    // shortened to fit name_max.  Returns false with errno set when it
    // cannot.
    bool create(int dir, const std::string &name, std::size_t name_max,
                TemporaryKind kind = TemporaryKind::made);
    // The same name, of kind kept, made by a hard link to the file that fd
    // is (through /proc/self/fd) instead of a new file; fd() stays -1.
    bool link_to(int dir, const std::string &name, std::size_t name_max, int fd);
    int fd() const { return fd_; }
    // Its name in the folder.
    const char *name() const;

    // Closes the file; false with errno set on an error.
    bool close_file();
    // Renames it to name in the same folder; false with errno set on an
    // error.  no_replace: fails with EEXIST where name exists.
    bool rename_to(const std::string &name, bool no_replace = false);
    // Renames it to a new temporary name of kind kind, for name (the
    // visible name it stands for); false with errno set on an error.
    // Call with the signals held.
    bool retag(const std::string &name, std::size_t name_max, TemporaryKind kind);
    // Swaps it with the file name in the same folder (renameat2's
    // RENAME_EXCHANGE): the temporary name then holds what name held.
    // False with errno set on an error; EINVAL where the file system
    // cannot swap.  Call with the signals held.
    bool exchange_with(const std::string &name);
    // Forgets it without removing it: the name stays in the folder (what
    // it holds is to be kept there).
    void abandon();

private:
    bool take(int dir, const std::string &name, std::size_t name_max, TemporaryKind kind);
    // The end of create or link_to: made or not, the slot released when not.
    bool settle(bool made);
    void discard();
    void release();

    Registration *slot_ = nullptr;
    int fd_ = -1;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_TEMPORARY_FILE_HPP
