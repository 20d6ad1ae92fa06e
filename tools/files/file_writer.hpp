// SPDX-License-Identifier: MIT
// file_writer.hpp - igrp-convert's one writer behind -o, -i and standard
// output: where a model goes (the destination, decided through a small
// file system interface) and how a file is replaced.
//
// Writing a regular file replaces it atomically: a temporary file in the
// same folder (".NAME~igrpKPID.XXXXXX", kept within the file system's name
// limit) is written in full, flushed, given the old file's mode (without
// set-user-ID and set-group-ID bits) and, where the process may, its owner
// and group (for -i also its ACL and extended attributes), then renamed
// over the file; the folder is flushed at the end of the run
// (flush_folders).  A failure at any step removes the temporary file and
// leaves the file as it was.  -i replaces only the file it read
// (replace_input), as the reader opened and held it (input_file.hpp).
//
// The sources: file_writer.cpp (the destination, write_file),
// in_place.cpp (replace_input, backups), replacement.cpp (the
// steps of a replacement, the folders flushed), kept_attributes.cpp (what
// the new file keeps of the old one), temporary_file.cpp.
//
//   -            standard output
//   the file standard output or standard error is (/dev/stdout, a file
//                standard output is redirected to): written through that
//                stream
//   a device, a FIFO: written through, never replaced
//   a symbolic link: the file it points to is replaced, the link kept; a
//                link to nothing is refused
//   a file with several hard links: refused (replacing it would leave the
//                other names with the old content)
//   a file the user may not write: refused, as cp does, even when its
//                folder would allow replacing it
//   a folder: refused
#ifndef IGRP_TOOLS_FILE_WRITER_HPP
#define IGRP_TOOLS_FILE_WRITER_HPP

#include "file_error.hpp"

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace igrp::files {

// Whether path names standard output: "-", or the file (or device, or
// pipe) that standard output is, as /dev/stdout does.
bool is_standard_output(const std::string &path);

// Writes all of data to standard output.  Throws Error
// "standard output: cannot write: WHY".
void write_stdout(std::string_view data);

// Which backup a replaced input gets, as cp and mv name them
// (--backup=CONTROL).
enum class BackupControl {
    none,      // none, off: no backup
    keep_all,  // the default: FILE + suffix if there is none yet, else numbered
    numbered,  // numbered, t: FILE.~N~, N one more than the highest there
    existing,  // existing, nil: numbered if FILE has numbered backups, else simple
    simple,    // simple, never: FILE + suffix, an older one replaced
};

// The control that word names (cp's words); nullopt for another word.
std::optional<BackupControl> parse_backup_control(const std::string &word);

struct WriteOptions {
    // The destination is an input converted in place: it must be a regular
    // file (through a link or not).
    bool in_place = false;
    // The input's backup: the file as it was read, kept under the backup's
    // name once the file is replaced.
    BackupControl backup = BackupControl::none;
    std::string suffix = ".bak";
    // The input's text as read: the backup's content where the file itself
    // cannot be linked under the backup's name.
    std::string_view original;
};

// A file that was not replaced because it changed between its read and
// its replacement: another file under its name, a link that appeared,
// new content.  The message names it and says what changed.
struct Changed : Error {};

// The content of a file handed over piece by piece: a function that calls
// write with each piece in order.  Whatever it throws ends the writing,
// as a failed write does (a replaced file is left as it was).
using Content = std::function<void(const std::function<void(std::string_view)> &write)>;

// Writes data to path as described at the top.  Throws Error
// "PATH: cannot write the model: WHY".
void write_file(const std::string &path, std::string_view data, const WriteOptions &how = {});
// The same with the content written as it is made, never held whole.
void write_file(const std::string &path, const Content &content, const WriteOptions &how = {});

// An input held since its read (input_file.hpp).
class OpenedInput;

// -i: replaces the input that was read with content, when it is still the
// file read, and keeps its backup as how asks.  The new file keeps the old
// one's mode, owner, ACL and extended attributes; the backup is the old
// file itself (or a copy of its text), made under its name before the new
// file is swapped in.  Holds an advisory lock on the file from the check
// that it is the file read to the swap, so that runs on the same file take
// turns.  Throws Changed when the input changed since its read, up to the
// swap itself (nothing replaced), Error "PATH: cannot write the model:
// WHY" otherwise.
void replace_input(const OpenedInput &input, const std::string &path, const Content &content,
                   const WriteOptions &how);

// The folders where files were renamed since the last call, flushed to the
// disk: the renames of a run reach the disk before it reports success.
// Throws Error naming a folder that cannot be flushed.
void flush_folders();

// --- where a model goes ------------------------------------------------------

// What the writer asks of the file system about a destination before it
// writes; the system's answers, or a test's.
class Filesystem {
public:
    virtual ~Filesystem() = default;
    // stat(2) and lstat(2) of path: 0, or the errno of the failure.
    virtual int status(const std::string &path, struct stat &st) const = 0;
    virtual int link_status(const std::string &path, struct stat &st) const = 0;
    // What the symbolic link path holds; nullopt when it cannot be read.
    virtual std::optional<std::string> link_target(const std::string &path) const = 0;
    // path with every link resolved; nullopt, with why set, when it cannot be.
    virtual std::optional<std::string> resolved(const std::string &path, std::string &why) const = 0;
    // access(path, W_OK): 0, or the errno of the refusal.
    virtual int write_access(const std::string &path) const = 0;
    // Whether st is the file that descriptor fd is.
    virtual bool is_open_as(const struct stat &st, int fd) const = 0;
};

// The system's file system.
const Filesystem &system_filesystem();

// Where write_file puts a model.
struct Destination {
    enum class Kind {
        standard_output,  // "-"
        stream,           // the file that descriptor fd (1 or 2) is: written through it
        device,           // a device, FIFO or socket: opened and written through
        create,           // no file yet: created at path
        replace,          // a regular file, replaced at target (links resolved)
    };
    Kind kind = Kind::standard_output;
    int fd = -1;         // stream
    std::string target;  // replace: the file itself
    struct stat st {};   // replace: the file's status, which the new one keeps
};

// Decides where path's model goes, as described at the top.  Throws Error
// "PATH: cannot write the model: WHY" for a destination refused.
Destination destination(const std::string &path, bool in_place, const Filesystem &fs);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_FILE_WRITER_HPP
