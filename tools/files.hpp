// SPDX-License-Identifier: MIT
// files.hpp - how igrp-convert reads model files and writes results:
// the one writer behind -o, -i and standard output, the temporary files
// it removes when the process is interrupted, and the walk of folders.
//
// Writing a regular file replaces it atomically: a temporary file in the
// same folder (its name kept within the file system's name limit) is
// written in full, flushed, given the old file's mode (without set-user-ID
// and set-group-ID bits) and, where the process may, its owner and group,
// then renamed over the file, and the folder is flushed.  A failure at any
// step removes the temporary file and leaves the file as it was.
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
#ifndef IGRP_TOOLS_FILES_HPP
#define IGRP_TOOLS_FILES_HPP

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace igrp::files {

// A file that could not be read or written; the message names it.
struct Error {
    std::string message;
};

// Sets the process up for the writer, once, before any thread starts:
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files being
// written and then end the process as the signal does (exit status 128 +
// the signal's number in a shell); SIGXFSZ is ignored, so that a file
// larger than the process may write fails with "File too large" and is
// cleaned up as any other write error.
void prepare();

// How a path is named in messages: "standard input" for "-".
std::string display_name(const std::string &path);

// Whether path names standard output: "-", or the file (or device, or
// pipe) that standard output is, as /dev/stdout does.
bool is_standard_output(const std::string &path);

// Writes all of data to standard output.  Throws Error
// "standard output: cannot write: WHY".
void write_stdout(std::string_view data);

struct WriteOptions {
    // The destination is an input converted in place: it must be a regular
    // file (through a link or not).
    bool in_place = false;
    // Before the file is replaced, keep `original` as FILE + suffix beside
    // it (a regular file, with FILE's mode, owner and times), replacing an
    // older backup of that name.
    std::optional<std::string> backup_suffix;
    std::string_view original;
    // Work of the caller's, done on the calling thread while a regular
    // file replaced is flushed to the disk (freeing what was written out,
    // say): run at most once, after the data is written and before it is
    // known whether the flush succeeded.
    std::function<void()> while_flushing;
};

// Writes data to path as described at the top.  Throws Error
// "PATH: cannot write the model: WHY".
void write_file(const std::string &path, std::string_view data, const WriteOptions &how = {});
// The content of a file handed over piece by piece: a function that calls
// write with each piece in order.  Whatever it throws ends the writing,
// as a failed write does (a replaced file is left as it was).
using Content = std::function<void(const std::function<void(std::string_view)> &write)>;
// The same with the content written as it is made, never held whole.
void write_file(const std::string &path, const Content &content, const WriteOptions &how = {});

// One model file to convert, or a PATH that gave none.
struct Input {
    std::string path;   // as named, or the folder named joined with the path under it
    std::string error;  // not empty: why there is no model file here
};

// The model files that PATHs name, in the order named, each file once
// (by its device and inode, so also when named through a link or both
// directly and inside a named folder).  A folder stands for the "*.json"
// files under it, recursively, in sorted order; hidden files and folders
// (".name") are skipped, links to files are taken, links to folders are
// not followed, and anything that is not a regular file is left out.
// "-" is standard input.  A PATH that does not exist, a folder that
// cannot be read and a folder with no model files are inputs with an
// error, in their place.  Each input is handed to found as soon as it is
// known (a folder's files once the folder is listed and sorted), so that
// converting the first ones can start while the rest are looked for.
using Found = std::function<void(Input)>;
void collect_inputs(const std::vector<std::string> &paths, const Found &found);

// Whether path is a folder (following links).
bool is_folder(const std::string &path);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_FILES_HPP
