// SPDX-License-Identifier: MIT
// input_walk.hpp - the model files that igrp-convert's PATH operands name:
// files, folders walked in sorted order, standard input.
#ifndef IGRP_TOOLS_INPUT_WALK_HPP
#define IGRP_TOOLS_INPUT_WALK_HPP

#include <functional>
#include <string>
#include <vector>

namespace igrp::files {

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
using InputSink = std::function<void(Input)>;
void collect_inputs(const std::vector<std::string> &paths, const InputSink &found);

// Whether path is a folder (following links).
bool is_folder(const std::string &path);

}  // namespace igrp::files

#endif  // IGRP_TOOLS_INPUT_WALK_HPP
