// SPDX-License-Identifier: MIT
// input_walk.cpp - the model files that PATH operands name, folders walked
// by handle.
#include "input_walk.hpp"

#include "descriptors.hpp"
#include "errno_text.hpp"
#include "temporary_file.hpp"
#include "term.hpp"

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
#include <mutex>
#include <set>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

// Guards the kept handles of every Folder: the walk releases and reopens
// them while workers open them.
std::mutex folder_lock;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

Folder::Folder(std::string path, int handle) : name_(std::move(path)), fd_(handle)
{
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0) {
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

Folder::Folder(std::shared_ptr<const Folder> parent, std::string name, int handle)
    : Folder(std::move(name), handle)
{
    parent_ = std::move(parent);
}

Folder::~Folder()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Folder::same(int handle) const
{
    struct stat st;
    return fstat(handle, &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

int Folder::open_locked() const
{
    if (fd_ >= 0)
        return fcntl(fd_, F_DUPFD_CLOEXEC, 3);
    int fd = -1;
    if (parent_) {
        const int above = parent_->open_locked();
        if (above < 0)
            return -1;
        fd = openat(above, name_.c_str(), folder_flags | O_NOFOLLOW);
        const int err = errno;
        close(above);
        errno = err;
    } else {
        fd = ::open(name_.c_str(), folder_flags);
    }
    if (fd < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
            errno = ESTALE;  // gone, or another file or a link in its place
        return -1;
    }
    if (!same(fd)) {
        close(fd);
        errno = ESTALE;
        return -1;
    }
    return fd;
}

int Folder::open() const
{
    const std::lock_guard<std::mutex> hold(folder_lock);
    return open_locked();
}

void Folder::release() const
{
    const std::lock_guard<std::mutex> hold(folder_lock);
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

bool Folder::reopen(const Folder *child) const
{
    const std::lock_guard<std::mutex> hold(folder_lock);
    if (fd_ >= 0)
        return true;
    if (child && child->fd_ >= 0) {
        const int up = openat(child->fd_, "..", folder_flags);
        if (up >= 0 && same(up)) {
            fd_ = up;
            return true;
        }
        if (up >= 0)
            close(up);
    }
    fd_ = open_locked();
    return fd_ >= 0;
}

namespace {

using Seen = std::set<std::pair<dev_t, ino_t>>;

struct Walk {
    const InputSink &found;
    Seen seen;
    bool tidy;
    const Notice &notice;
    // The folders the walk is in, from the one named down, and how many of
    // them keep their handle: at most walk_handles(), the deepest ones.
    std::vector<std::shared_ptr<const Folder>> path;
    std::size_t kept = 0;
};

// Into the subfolder sub: beyond walk_handles() folders deep, the
// shallowest folder that keeps its handle lets it go.
void enter(Walk &w, const std::shared_ptr<const Folder> &sub)
{
    w.path.push_back(sub);
    ++w.kept;
    if (w.kept > walk_handles()) {
        w.path[w.path.size() - w.kept]->release();
        --w.kept;
    }
}

// Out of the folder at the end of w.path, back into its parent: the
// folder lets its handle go, and the parent keeps one again (through
// ".." of the folder left) if it had let it go.  False, with errno set,
// when the parent cannot be opened again.
bool leave(Walk &w)
{
    const std::shared_ptr<const Folder> done = w.path.back();
    w.path.pop_back();
    bool ok = true;
    if (!w.path.empty() && w.path.back()->fd() < 0) {
        ok = w.path.back()->reopen(done.get());
        ++w.kept;
    }
    done->release();
    --w.kept;
    return ok;
}

// Hands path on unless its file was seen already.
void add_once(Walk &w, Input input, const struct stat *st)
{
    if (st && !w.seen.insert({st->st_dev, st->st_ino}).second)
        return;
    w.found(std::move(input));
}

Input error_input(const std::string &path, const std::string &error, int err = 0)
{
    Input in;
    in.path = path;
    in.error = error;
    in.err = err;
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
        if (rename_new(dir.fd(), name.c_str(), to.c_str()))
            return to;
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
        (void)unlinkat(dir.fd(), name.c_str(), 0);
        return;
    }
    const int fd = openat(dir.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Locked, as a run replacing a file locks it: two runs tidying two
    // leftovers of one file take turns, and the second sees one name left.
    struct stat st, named;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        fstatat(dir.fd(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
        named.st_ino == st.st_ino) {
        if (st.st_nlink > 1) {
            (void)unlinkat(dir.fd(), name.c_str(), 0);
        } else {
            const std::string to = bring_back(dir, name);
            const std::string left = (fs::path(path) / name).string();
            if (notice)
                notice(to.empty() ? term::file_name(left) + ": left by a run that ended, and its content is under "
                                                         "no other name; left as it is"
                                  : term::file_name(left) + ": left by a run that ended, and its content is under "
                                                         "no other name; kept as " +
                                        term::file_name((fs::path(path) / to).string()));
        }
    }
    close(fd);
}

// The names in the folder dir, sorted; false with errno set when it
// cannot be read.
bool list(const Folder &dir, std::vector<std::string> &names)
{
    const int fd = openat(dir.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
std::size_t walk(const std::shared_ptr<const Folder> dir, const std::string &path, Walk &w)
{
    std::vector<std::string> names;
    if (!list(*dir, names)) {
        w.found(error_input(path, term::file_name(path) + ": cannot read the folder: " + text::errno_text(errno), errno));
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
        if (fstatat(dir->fd(), name.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {  // gone since the folder was listed
                w.found(error_input(sub, term::file_name(sub) + ": cannot read: " + text::errno_text(errno), errno));
                ++count;
            }
            continue;
        }
        if (S_ISDIR(lst.st_mode)) {
            const int fd = openat(dir->fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR)
                    continue;  // gone, or swapped for a link or a file meanwhile
                w.found(error_input(sub, term::file_name(sub) + ": cannot read the folder: " + text::errno_text(errno),
                                    errno));
                ++count;
                continue;
            }
            enter(w, std::make_shared<const Folder>(dir, name, fd));
            count += walk(w.path.back(), sub, w);
            if (!leave(w)) {
                // The rest of this folder cannot be walked: it was moved
                // or replaced meanwhile, or no handle is left.
                const int err = errno;
                w.found(error_input(path, term::file_name(path) + ": cannot read the folder again: " +
                                              (err == ESTALE ? std::string("it was moved or replaced during the run")
                                                             : text::errno_text(err)),
                                    err));
                return count + 1;
            }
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
            // A link to a file taken already (named as a PATH, or found
            // earlier) leaves nothing out.
            struct stat to;
            if (S_ISLNK(lst.st_mode) && fstatat(dir->fd(), name.c_str(), &to, 0) == 0 &&
                w.seen.count({to.st_dev, to.st_ino}))
                continue;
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

void collect_inputs(const std::vector<std::string> &paths, const InputSink &found, bool tidy, const Notice &notice)
{
    Walk w{found, {}, tidy, notice, {}, 0};
    for (const std::string &path : paths) {
        struct stat st;
        Input in;
        in.path = path;
        if (path == "-") {
            add_once(w, std::move(in), fstat(0, &st) == 0 ? &st : nullptr);
            continue;
        }
        if (stat(path.c_str(), &st) != 0) {
            found(error_input(path, term::file_name(path) + ": cannot read: " + text::errno_text(errno), errno));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_once(w, std::move(in), &st);
            continue;
        }
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            found(error_input(path, term::file_name(path) + ": cannot read the folder: " + text::errno_text(errno),
                              errno));
            continue;
        }
        w.path = {std::make_shared<const Folder>(path, fd)};
        w.kept = 1;
        const std::size_t count = walk(w.path.back(), path, w);
        w.path.back()->release();
        w.path.clear();
        if (count == 0)
            found(error_input(path, term::file_name(path) + ": no model files (*.json) in this folder"));
    }
}

}  // namespace igrp::files
