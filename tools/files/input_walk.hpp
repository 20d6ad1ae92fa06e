// SPDX-License-Identifier: MIT
// input_walk.hpp - the model files that igrp-convert's PATH operands name:
// files, folders walked in sorted order, standard input.
#ifndef IGRP_TOOLS_INPUT_WALK_HPP
#define IGRP_TOOLS_INPUT_WALK_HPP

#include "input_file.hpp"

#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace igrp::files {

// One model file to convert, or a PATH that gave none.
struct Input {
    Input(std::string at = {}, std::string why = {}) : path(std::move(at)), error(std::move(why)) {}
    std::string path;   // as named, or the folder named joined with the path under it
    std::string error;  // not empty: why there is no model file here
    int err = 0;        // with error: the errno of the failure, if any
    // A file found in a folder: the walk's handle on the folder and the
    // name in it, through which it is read and replaced whatever the
    // length of path.
    std::shared_ptr<const Folder> folder;
    std::string name;
    // Not empty: a "*.json" entry of a walked folder that the walk left
    // out, and what it is (file_kind: "link", "FIFO", "socket", ...).
    std::string skipped;
};

// The model files that PATHs name, in the order named, each file once
// (by its device and inode, so also when named through a link or both
// directly and inside a named folder).  A folder stands for the "*.json"
// files under it, recursively, in sorted order; hidden files and folders
// (".name") are skipped, links in it are not followed (to files or
// folders: what they point to may lie outside it), and anything that is
// not a regular file is left out: such an entry named "*.json" (a link,
// a FIFO, a socket, a device) is an input with skipped set, in its place,
// so that the run can say what it did not convert.  A link named as a
// PATH is followed.  "-" is standard input.  A PATH that does not exist, a folder that
// cannot be read and a folder with no model files are inputs with an
// error, in their place.  Each input is handed to found as soon as it is
// known (a folder's files once the folder is listed and sorted), so that
// converting the first ones can start while the rest are looked for.
//
// Folders are walked by handle: each is opened relative to the one above
// it, never through a link, so a folder swapped for a link while the walk
// runs is not followed, and files deeper than PATH_MAX are found (and read
// and replaced through their folder's handle).  With tidy, a temporary
// file of this tool left in a walked folder by a process that has ended
// (killed by SIGKILL) is removed when it holds nothing that is not
// elsewhere, and else brought back under a visible name, which notice
// (a line without the program's name) is told.
using InputSink = std::function<void(Input)>;
using Notice = std::function<void(const std::string &)>;
void collect_inputs(const std::vector<std::string> &paths, const InputSink &found, bool tidy = false,
                    const Notice &notice = {});

// Whether path is a folder (following links).
bool is_folder(const std::string &path);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_INPUT_WALK_HPP
