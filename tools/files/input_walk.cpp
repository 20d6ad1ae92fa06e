// SPDX-License-Identifier: MIT
// input_walk.cpp - the model files that PATH operands name.
#include "input_walk.hpp"

#include "file_writer.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

using Seen = std::set<std::pair<dev_t, ino_t>>;

// Hands path on unless its file was seen already.
void add_once(const InputSink &found, Seen &seen, const std::string &path, const struct stat *st)
{
    if (st && !seen.insert({st->st_dev, st->st_ino}).second)
        return;
    found({path, ""});
}

bool model_name(const std::string &name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// The model files under folder, in sorted order; returns how many.
std::size_t walk(const fs::path &folder, const InputSink &found, Seen &seen)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        found({folder.string(), folder.string() + ": cannot read the folder: " + ec.message()});
        return 1;
    }
    std::sort(names.begin(), names.end());
    std::size_t count = 0;
    for (const std::string &name : names) {
        if (name.empty() || name[0] == '.')
            continue;
        const fs::path path = folder / name;
        struct stat lst, st;
        if (lstat(path.c_str(), &lst) != 0)
            continue;  // gone since the folder was listed
        if (S_ISDIR(lst.st_mode)) {
            count += walk(path, found, seen);
            continue;
        }
        if (!model_name(name))
            continue;
        if (S_ISREG(lst.st_mode)) {
            add_once(found, seen, path.string(), &lst);
            ++count;
        } else if (S_ISLNK(lst.st_mode)) {
            if (stat(path.c_str(), &st) != 0) {
                add_once(found, seen, path.string(), nullptr);  // its read says why
                ++count;
            } else if (S_ISREG(st.st_mode)) {
                add_once(found, seen, path.string(), &st);
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

bool is_folder(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect_inputs(const std::vector<std::string> &paths, const InputSink &found)
{
    Seen seen;
    for (const std::string &path : paths) {
        struct stat st;
        if (path == "-") {
            add_once(found, seen, path, fstat(0, &st) == 0 ? &st : nullptr);
            continue;
        }
        if (stat(path.c_str(), &st) != 0) {
            found({path, display_name(path) + ": cannot read: " + std::strerror(errno)});
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_once(found, seen, path, &st);
            continue;
        }
        if (walk(path, found, seen) == 0)
            found({path, display_name(path) + ": no model files (*.json) in this folder"});
    }
}

}  // namespace igrp::files
