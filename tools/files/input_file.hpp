// SPDX-License-Identifier: MIT
// input_file.hpp - igrp-convert's reader of model files: a folder of the
// walk (Folder), whose handle is let go and opened again through its
// parent, and a model file opened for its read through that folder's
// handle (open_input), held open (OpenedInput) so that -i can replace the
// very file it read (replace_input, file_writer.hpp).  What kind of file a
// mode says it is (file_kind), as the reader and the walk name it.
//
// The sources: input_file.cpp (open_input, OpenedInput, file_kind),
// input_walk.cpp (Folder, whose handles the walk shares out).
#ifndef IGRP_TOOLS_INPUT_FILE_HPP
#define IGRP_TOOLS_INPUT_FILE_HPP

#include "file_error.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace igrp::files {

// What kind of file mode says it is, as messages and reports name it:
// "file" (a regular one), "folder", "link", "FIFO", "socket",
// "character device", "block device".
const char *file_kind(mode_t mode);

// A folder of the walk, shared by the inputs found in it.  Its handle is
// kept only while the walk needs it (release, reopen), so that what a run
// holds open does not grow with the folders or their depth; open() gives a
// handle on it whenever it is asked, opened again through its parent's
// handle by name, never through a link (a folder named as a PATH: by that
// path), and only while the name is still the folder walked (its device
// and inode).
class Folder {
public:
    // A folder named as a PATH, and a folder found in parent under name;
    // handle is open on it (O_RDONLY | O_DIRECTORY), kept until release.
    Folder(std::string path, int handle);
    Folder(std::shared_ptr<const Folder> parent, std::string name, int handle);
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder();

    // The kept handle; -1 once released.  For the walk, which alone
    // releases and reopens it.
    int fd() const { return fd_; }
    // A new handle on the folder, the caller's to close; -1 with errno set
    // (ESTALE: the name is no longer the folder walked).
    int open() const;
    // Closes the kept handle; open() still opens the folder.
    void release() const;
    // Keeps a handle again: through the kept handle of child, one of its
    // subfolders ("..", when that is still this folder), else as open()
    // does.  False with errno set when the folder cannot be opened.
    bool reopen(const Folder *child = nullptr) const;

private:
    int open_locked() const;
    bool same(int handle) const;
    std::shared_ptr<const Folder> parent_;
    std::string name_;  // in the parent, or the path named
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    mutable int fd_;
};

// A model file opened for its read and kept open until it is replaced: the
// replacement goes into the folder that was open at the read, and only
// while the name there is still the file that was read.
class OpenedInput {
public:
    OpenedInput() = default;
    OpenedInput(OpenedInput &&other) noexcept;
    OpenedInput(const OpenedInput &) = delete;
    OpenedInput &operator=(const OpenedInput &) = delete;
    ~OpenedInput();

    int fd() const { return fd_; }
    // The file as read: its status is taken again once the read is done.
    void read_done();
    // The file was replaced earlier in this run (reached again through a
    // link): it holds converted content already.
    bool replaced_in_this_run() const;

private:
    friend OpenedInput open_input(const std::string &, const Folder *, const std::string &, bool);
    // -i's replacement reads the file's state through it (detail/input_access.hpp).
    friend struct InputAccess;
    // Why the name is no longer the file read; empty when it still is.
    std::string change_since_read() const;
    int fd_ = -1;
    bool own_fd_ = false;
    int dir_ = -1;             // the folder of the file's name (a link's: the file it points to)
    std::string name_;         // that name
    struct stat st_ {};        // the file as read
    bool through_link_ = false;
    int link_dir_ = -1;        // the link itself, where there is one
    std::string link_name_;
    struct stat link_st_ {};
    std::string link_to_;
};

// Opens path for its read: name in folder when folder is given (a file
// found by the walk, whatever its path's length), else path itself ("-":
// standard input).  With regular_only, anything but a regular file
// (through a link or not) is refused without being opened for its read,
// so that a FIFO with no writer or a device never holds the run: the
// name is looked at first, then opened without blocking and looked at
// again.  Throws Error "cannot read: WHY", or "is a FIFO, not a regular
// file" (and the like).
OpenedInput open_input(const std::string &path, const Folder *folder = nullptr, const std::string &name = "",
                       bool regular_only = false);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_INPUT_FILE_HPP
