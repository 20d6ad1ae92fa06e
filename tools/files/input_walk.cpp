// SPDX-License-Identifier: MIT
// input_walk.cpp - the model files that PATH operands name, folders walked
// by handle.
#include "input_walk.hpp"

#include "file_writer.hpp"
#include "temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
    const Notice &notice;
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

// The visible name that the leftover of kind kept called name in dir comes
// back under: the name it was made for when that is free, else the next
// numbered backup of that name ("NAME.~N~"), as cp would name it.  Empty
// when none could be made.
std::string bring_back(const Folder &dir, const std::string &name)
{
    std::string base = temporary_base(name);
    if (base.empty())
        return "";
    std::string to = base;
    for (int n = 0; n < 1000; ++n) {
        if (n > 0)
            to = base + ".~" + std::to_string(n) + "~";
        if (renameat2(dir.fd, name.c_str(), dir.fd, to.c_str(), RENAME_NOREPLACE) == 0)
            return to;
        if (errno == EINVAL) {  // a file system without the flag
            struct stat st;
            if (fstatat(dir.fd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            if (renameat(dir.fd, name.c_str(), dir.fd, to.c_str()) == 0)
                return to;
        }
        if (errno != EEXIST)
            return "";
    }
    return "";
}

// A temporary file of this tool whose process has ended (a run killed by
// SIGKILL or a crash), in the folder dir shown as path.  One of kind made
// (a new model never put in place) is removed.  One of kind kept is
// removed only while another name holds the same file (a backup does, or
// the model itself); one whose content is found under no other name is
// brought back under a visible name, and notice says so.  One of a
// running process is left alone.
void tidy_leftover(const Folder &dir, const std::string &path, const std::string &name, const Notice &notice)
{
    pid_t pid = 0;
    TemporaryKind kind;
    if (!is_temporary_name(name, &pid, &kind) || pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
        return;
    if (kind == TemporaryKind::made) {
        (void)unlinkat(dir.fd, name.c_str(), 0);
        return;
    }
    const int fd = openat(dir.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Locked, as a run replacing a file locks it: two runs tidying two
    // leftovers of one file take turns, and the second sees one name left.
    struct stat st, named;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fstatat(dir.fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
        if (st.st_nlink > 1) {
            (void)unlinkat(dir.fd, name.c_str(), 0);
        } else {
            const std::string to = bring_back(dir, name);
            const std::string left = (fs::path(path) / name).string();
            if (notice)
                notice(to.empty() ? display_name(left) + ": left by a run that ended, and its content is under "
                                                         "no other name; left as it is"
                                  : display_name(left) + ": left by a run that ended, and its content is under "
                                                         "no other name; kept as " +
                                        display_name((fs::path(path) / to).string()));
        }
    }
    close(fd);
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
                tidy_leftover(*dir, path, name, w.notice);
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
        // and all, would write the original's files).
        if (S_ISREG(lst.st_mode)) {
            add_once(w, std::move(in), &lst);
            ++count;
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

void collect_inputs(const std::vector<std::string> &paths, const InputSink &found, bool tidy, const Notice &notice)
{
    Walk w{found, {}, tidy, notice};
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
