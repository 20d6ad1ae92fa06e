// SPDX-License-Identifier: MIT
// replacement.cpp - the atomic replacement of a file, in steps: a
// temporary file beside it, the content written into it, the old file's
// attributes kept, the flush, the rename; the folders flushed once at the
// end of the run.
#include "replacement.hpp"

#include "descriptors.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace igrp::files {

namespace {

// The folders where files were renamed, to be flushed once (flush_folders):
// a handle on each, by device and inode.
struct Dirty {
    dev_t dev;
    ino_t ino;
    int fd;
    std::string shown;
};
std::mutex dirty_lock;
std::vector<Dirty> dirty;
// Folders held at most before they are flushed early, to bound the handles.
std::size_t dirty_max() { return flush_handles(); }

void flush_dirty(std::vector<Dirty> &list)
{
    std::optional<Error> failed;
    for (Dirty &d : list) {
        if (fsync(d.fd) != 0 && errno != EINVAL && !failed)
            failed = Error{display_name(d.shown) + ": cannot flush the folder: " + why(errno)};
        close(d.fd);
    }
    list.clear();
    if (failed)
        throw *failed;
}

// The files that this run put in place, by device and inode.
std::mutex replaced_lock;
std::set<std::pair<dev_t, ino_t>> replaced;

}  // namespace

bool write_all(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {  // a non-blocking descriptor: wait for room
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string why(int err) { return std::strerror(err); }

Error cannot_write(const std::string &path, const std::string &reason, const char *what)
{
    return Error{display_name(path) + ": cannot write " + what + ": " + reason};
}

Error has_hard_links(const std::string &path, nlink_t links)
{
    return cannot_write(path, "it has " + std::to_string(links) +
                                  " hard links; replacing it would leave the other names with "
                                  "the old content, so it is not replaced");
}

Error not_writable(const std::string &path, int err)
{
    return cannot_write(path, err == EROFS ? "it is on a read-only file system"
                                           : "the file is not writable (" + why(err) + ")");
}

std::string folder_of(const std::string &path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool same_file(const struct stat &a, int fd)
{
    struct stat b;
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::size_t name_max_of(int dir)
{
    const long n = fpathconf(dir, _PC_NAME_MAX);
    return n > 0 ? static_cast<std::size_t>(n) : 255;
}

void note_renamed_in(int dir, const std::string &shown)
{
    struct stat st;
    if (fstat(dir, &st) != 0)
        return;
    std::vector<Dirty> early;
    {
        const std::lock_guard<std::mutex> lock(dirty_lock);
        for (const Dirty &d : dirty)
            if (d.dev == st.st_dev && d.ino == st.st_ino)
                return;
        const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;  // a folder that cannot be opened for reading is not flushed
        dirty.push_back({st.st_dev, st.st_ino, fd, shown});
        if (dirty.size() > dirty_max())
            early.swap(dirty);
    }
    flush_dirty(early);
}

void flush_folders()
{
    std::vector<Dirty> list;
    {
        const std::lock_guard<std::mutex> lock(dirty_lock);
        list.swap(dirty);
    }
    flush_dirty(list);
}

bool replaced_in_this_run(dev_t dev, ino_t ino)
{
    const std::lock_guard<std::mutex> lock(replaced_lock);
    return replaced.count({dev, ino}) != 0;
}

Replacement::Replacement(int dir, const std::string &dir_shown, const std::string &name, const std::string &shown,
                         const char *what)
    : dir_(dir), dir_shown_(dir_shown), shown_(shown), what_(what)
{
    if (tmp_.create(dir_, name, name_max_of(dir_)))
        return;
    const int err = errno;
    if (err == EACCES || err == EPERM)
        throw cannot_write(shown_, "the folder " + display_name(dir_shown_) + " is not writable (" + why(err) +
                                       "); the file is replaced through a temporary file "
                                       "written in the same folder, which needs write permission "
                                       "on the folder",
                           what_);
    if (err == EROFS)
        throw cannot_write(shown_, "the folder " + display_name(dir_shown_) + " is on a read-only file system",
                           what_);
    throw cannot_write(shown_, "cannot create a temporary file in the folder " + display_name(dir_shown_) +
                                   ": " + why(err),
                       what_);
}

void Replacement::write(const Content &content)
{
    content([&](std::string_view piece) {
        if (!write_all(tmp_.fd(), piece))
            fail("");
    });
}

void Replacement::keep(const Keep &keep)
{
    if (const std::optional<std::string> reason = keep_attributes(tmp_.fd(), keep))
        throw cannot_write(shown_, *reason, what_);
}

void Replacement::flush()
{
    if (fsync(tmp_.fd()) != 0)
        fail("");
}

void Replacement::commit(const std::string &name)
{
    struct stat made;
    const bool known = fstat(tmp_.fd(), &made) == 0;
    if (!tmp_.close_file())
        fail("");
    if (!tmp_.rename_to(name))
        fail("cannot rename the temporary file over it: ");
    if (known) {
        const std::lock_guard<std::mutex> lock(replaced_lock);
        replaced.insert({made.st_dev, made.st_ino});
    }
    note_renamed_in(dir_, dir_shown_);
}

bool Replacement::rename(const std::string &name, bool no_replace)
{
    if (!tmp_.close_file() || !tmp_.rename_to(name, no_replace))
        return false;
    note_renamed_in(dir_, dir_shown_);
    return true;
}

void Replacement::fail(const std::string &step)
{
    const int err = errno;
    throw cannot_write(shown_, step + why(err), what_);
}

}  // namespace igrp::files
