// SPDX-License-Identifier: MIT
// input_walk.cpp - the model files that PATH operands name, folders walked
// by handle.
#include "input_walk.hpp"

#include "file_writer.hpp"
#include "temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

using Seen = std::set<std::pair<dev_t, ino_t>>;

struct Walk {
    const InputSink &found;
    Seen seen;
    bool tidy;
};

// Hands path on unless its file was seen already.
void add_once(Walk &w, Input input, const struct stat *st)
{
    if (st && !w.seen.insert({st->st_dev, st->st_ino}).second)
        return;
    w.found(std::move(input));
}

Input error_input(const std::string &path, const std::string &error)
{
    Input in;
    in.path = path;
    in.error = error;
    return in;
}

bool model_name(const std::string &name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// A temporary file of this tool whose process has ended (a run killed by
// SIGKILL or a crash): removed.  One of a running process is left alone.
void remove_if_leftover(const Folder &dir, const std::string &name)
{
    pid_t pid = 0;
    if (is_temporary_name(name, &pid) && pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
        (void)unlinkat(dir.fd, name.c_str(), 0);
}

// The names in the folder dir, sorted; false with errno set when it
// cannot be read.
bool list(const Folder &dir, std::vector<std::string> &names)
{
    const int fd = openat(dir.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        const int err = errno;
        if (fd >= 0)
            close(fd);
        errno = err;
        return false;
    }
    errno = 0;
    while (const dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int err = errno;
    closedir(d);
    errno = err;
    if (err)
        return false;
    std::sort(names.begin(), names.end());
    return true;
}

// The model files under the folder dir (shown as path), in sorted order;
// returns how many.  Only regular files count: links are not followed.
// Subfolders are opened relative to dir and never through a link, so a
// folder swapped for a link meanwhile is not followed.
std::size_t walk(const std::shared_ptr<const Folder> &dir, const std::string &path, Walk &w)
{
    std::vector<std::string> names;
    if (!list(*dir, names)) {
        w.found(error_input(path, display_name(path) + ": cannot read the folder: " + std::strerror(errno)));
        return 1;
    }
    std::size_t count = 0;
    for (const std::string &name : names) {
        if (name[0] == '.') {
            if (w.tidy)
                remove_if_leftover(*dir, name);
            continue;
        }
        const std::string sub = (fs::path(path) / name).string();
        struct stat lst;
        if (fstatat(dir->fd, name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {  // gone since the folder was listed
                w.found(error_input(sub, display_name(sub) + ": cannot read: " + std::strerror(errno)));
                ++count;
            }
            continue;
        }
        if (S_ISDIR(lst.st_mode)) {
            const int fd = openat(dir->fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                    continue;  // gone, or swapped for a link or a file meanwhile
                w.found(error_input(sub, display_name(sub) + ": cannot read the folder: " + std::strerror(errno)));
                ++count;
                continue;
            }
            count += walk(std::make_shared<const Folder>(fd), sub, w);
            continue;
        }
        if (!model_name(name))
            continue;
        Input in;
        in.path = sub;
        in.folder = dir;
        in.name = name;
        // A link is not followed: what it points to may lie outside the
        // folder, and -i would write it there (a copy of a folder, links
        // and all, would write the original's files).  It, and whatever
        // else is not a regular file, is handed on as skipped: the run
        // says what it left out.
        if (S_ISREG(lst.st_mode)) {
            add_once(w, std::move(in), &lst);
        } else {
            in.skipped = file_kind(lst.st_mode);
            w.found(std::move(in));
        }
        ++count;
    }
    return count;
}

}  // namespace

bool is_folder(const std::string &path)
{
    struct stat st;
    return path != "-" && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collect_inputs(const std::vector<std::string> &paths, const InputSink &found, bool tidy)
{
    Walk w{found, {}, tidy};
    for (const std::string &path : paths) {
        struct stat st;
        Input in;
        in.path = path;
        if (path == "-") {
            add_once(w, std::move(in), fstat(0, &st) == 0 ? &st : nullptr);
            continue;
        }
        if (stat(path.c_str(), &st) != 0) {
            found(error_input(path, display_name(path) + ": cannot read: " + std::strerror(errno)));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_once(w, std::move(in), &st);
            continue;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            found(error_input(path, display_name(path) + ": cannot read the folder: " + std::strerror(errno)));
            continue;
        }
        if (walk(std::make_shared<const Folder>(fd), path, w) == 0)
            found(error_input(path, display_name(path) + ": no model files (*.json) in this folder"));
    }
}

}  // namespace igrp::files
