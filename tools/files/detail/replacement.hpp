// SPDX-License-Identifier: MIT
// replacement.hpp - the writer's parts that -o (file_writer.cpp) and -i
// (in_place.cpp) share: a file replaced through a temporary file in its
// folder, one step a method (Replacement); the folders to flush at the end
// of the run and the files this run put in place; writing a whole buffer;
// the messages of a write refused or failed.  Used only inside tools/files.
#ifndef IGRP_TOOLS_REPLACEMENT_HPP
#define IGRP_TOOLS_REPLACEMENT_HPP

#include "file_writer.hpp"
#include "kept_attributes.hpp"
#include "temporary_file.hpp"

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace igrp::files {

// Writes all of data to fd, waiting for room on a non-blocking one; false
// with errno set on an error.
bool write_all(int fd, std::string_view data);

// "PATH: cannot write WHAT: REASON", PATH shown as term::file_name shows it.
Error cannot_write(const std::string &path, const std::string &reason, const char *what = "the model");

// The refusals of a regular file that cannot be replaced: one with
// several hard links (links of them), one the user may not write (err:
// the errno of access(2)).
Error has_hard_links(const std::string &path, nlink_t links);
Error not_writable(const std::string &path, int err);

// The folder part of path for messages and opening; "." when it has none.
std::string folder_of(const std::string &path);

// Whether st is the file that descriptor fd is.
bool same_file(const struct stat &st, int fd);

// Whether a and b are one file (device and inode) with the same size and
// modification time: the file read, not written to since.
bool same_file_and_content(const struct stat &a, const struct stat &b);

// The longest name that the folder dir takes (255 where it does not say).
std::size_t name_max_of(int dir);

// Notes that a file was renamed in the folder dir (shown as shown), to be
// flushed by flush_folders; a handle on it is kept until then.
void note_renamed_in(int dir, const std::string &shown);

// Whether this run put the file of device dev and inode ino in place.
bool replaced_in_this_run(dev_t dev, ino_t ino);

// A file replaced through a temporary file in its folder, one step a
// method: the constructor (the temporary file), write, keep (mode, owner,
// times, ACL and extended attributes), flush, commit (the rename).  The
// folder is flushed with the others (flush_folders).  An error in any step
// throws Error, naming the destination as `shown`, and the temporary file
// goes with the object.
class Replacement {
public:
    // In the folder dir (a handle that stays open meanwhile; dir_shown in
    // messages), for the file name there; what the file is, in messages
    // ("the model", "the backup").  shown must outlive the object.
    Replacement(int dir, const std::string &dir_shown, const std::string &name, const std::string &shown,
                const char *what, TemporaryKind kind = TemporaryKind::made);

    // The content, piece by piece as it is made.
    void write(const Content &content);
    // What the file keeps of the file it replaces (kept_attributes.hpp).
    void keep(const Keep &keep);
    // The data to the disk.
    void flush();
    // The temporary file renamed to name in its folder and noted as put in
    // place by this run; the rename reaches the disk with the folder
    // (flush_folders).
    void commit(const std::string &name);
    // The temporary file, written and flushed, renamed to name; false with
    // errno set when it cannot be.  no_replace: never over a file there.
    bool rename(const std::string &name, bool no_replace);
    // The temporary file, written and flushed, put in place of name while
    // name still holds the file was (device, inode, size and modification
    // time): swapped with it (renameat2's RENAME_EXCHANGE), the file that
    // came out checked, and swapped back when it is another; a plain
    // rename where the file system cannot swap.  Noted as put in place by
    // this run.  False when name held another file: nothing is replaced,
    // the temporary file goes with the object.  Throws Error when a step
    // fails.
    bool swap_in(const std::string &name, const struct stat &was);

private:
    [[noreturn]] void fail(const std::string &step);
    void put_in_place(const struct stat *made);

    const int dir_;
    const std::string dir_shown_;
    const std::string &shown_;
    const char *what_;
    Temporary tmp_;
};

}  // namespace igrp::files

#endif  // IGRP_TOOLS_REPLACEMENT_HPP
