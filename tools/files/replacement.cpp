// SPDX-License-Identifier: MIT
// replacement.cpp - the atomic replacement of a file, in steps: a
// temporary file beside it, the content written into it, the old file's
// attributes kept, the flush, the rename; the folders flushed once at the
// end of the run.
#include "replacement.hpp"
#include "errno_text.hpp"
#include "term.hpp"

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
    // Owned by this entry: note_renamed_in opens it and flush_dirty closes it.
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
            failed = Error{term::file_name(d.shown) + ": cannot flush the folder: " + text::errno_text(errno)};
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
        // A write may take only part of the data: of 10 bytes with 4 taken, done becomes 4 and the
        // next call offers the remaining 6.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {  // a non-blocking descriptor: wait for room
                pollfd p{fd, POLLOUT, 0};
                // No timeout, and the result is not needed: the write is tried again and reports
                // any real error itself.
                poll(&p, 1, -1);
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}


Error cannot_write(const std::string &path, const std::string &reason, const char *what)
{
    return Error{term::file_name(path) + ": cannot write " + what + ": " + reason};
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
                                           : "the file is not writable (" + text::errno_text(err) + ")");
}

std::string folder_of(const std::string &path)
{
    // "a.json" has an empty parent and gives ".", "/a.json" gives "/", and "x/a.json" gives "x".
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool same_file(const struct stat &a, int fd)
{
    struct stat b;
    // Inode numbers are unique only within one device, so both must match; a descriptor whose
    // status cannot be had counts as a different file.
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::size_t name_max_of(int dir)
{
    // fpathconf returns -1 both for an error and for no fixed limit; either way 255 is used.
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
                         const char *what, TemporaryKind kind)
    : dir_(dir), dir_shown_(dir_shown), shown_(shown), what_(what)
{
    if (tmp_.create(dir_, name, name_max_of(dir_), kind))
        return;
    const int err = errno;
    if (err == EACCES || err == EPERM)
        throw cannot_write(shown_, "the folder " + term::file_name(dir_shown_) + " is not writable (" + text::errno_text(err) +
                                       "); the file is replaced through a temporary file "
                                       "written in the same folder, which needs write permission "
                                       "on the folder",
                           what_);
    if (err == EROFS)
        throw cannot_write(shown_, "the folder " + term::file_name(dir_shown_) + " is on a read-only file system",
                           what_);
    throw cannot_write(shown_, "cannot create a temporary file in the folder " + term::file_name(dir_shown_) +
                                   ": " + text::errno_text(err),
                       what_);
}

void Replacement::write(const Content &content)
{
    content([&](std::string_view piece) {
        // fail throws through content, which ends the production of further pieces.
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
    put_in_place(known ? &made : nullptr);
}

void Replacement::put_in_place(const struct stat *made)
{
    if (made) {
        const std::lock_guard<std::mutex> lock(replaced_lock);
        replaced.insert({made->st_dev, made->st_ino});
    }
    note_renamed_in(dir_, dir_shown_);
}

bool same_file_and_content(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool Replacement::swap_in(const std::string &name, const struct stat &was)
{
    struct stat made;
    const bool known = fstat(tmp_.fd(), &made) == 0;
    if (!tmp_.close_file())
        fail("");
    bool swapped = false;
    {
        // From the swap to its check the temporary name holds whatever was
        // under name, perhaps another program's save: a name of kind kept
        // (a run killed there leaves it to be brought back, not removed),
        // and no signal's handler removes it meanwhile.
        const SignalsHeld held;
        if (!tmp_.retag(name, name_max_of(dir_), TemporaryKind::kept))
            fail("cannot rename the temporary file: ");
        swapped = tmp_.exchange_with(name);
        if (!swapped && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            fail("cannot swap the temporary file with it: ");
        if (swapped) {
            struct stat out;
            if (fstatat(dir_, tmp_.name(), &out, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(out.st_mode) &&
                same_file_and_content(out, was)) {
                // The file read, out of its place: gone with its name (a
                // backup asked for holds it under its own name already).
                (void)unlinkat(dir_, tmp_.name(), 0);
                tmp_.abandon();
            } else if (tmp_.exchange_with(name)) {
                // Another file had come: back under its name, when what came
                // back out is this run's new file (else a third file came
                // meanwhile, and stays, under the temporary name).
                struct stat back;
                if (known && fstatat(dir_, tmp_.name(), &back, AT_SYMLINK_NOFOLLOW) == 0 &&
                    back.st_dev == made.st_dev && back.st_ino == made.st_ino)
                    return false;
                const std::string kept = tmp_.name();
                tmp_.abandon();
                throw cannot_write(shown_, "other files came under its name as it was replaced; the one "
                                           "that came last is kept as " + term::file_name(kept) + " in " +
                                           term::file_name(dir_shown_),
                                   what_);
            } else {
                const int err = errno;
                const std::string kept = tmp_.name();
                tmp_.abandon();
                throw cannot_write(shown_, "another file came under its name as it was replaced, and it "
                                           "cannot be put back (" + text::errno_text(err) + "); that file is kept as " +
                                           term::file_name(kept) + " in " + term::file_name(dir_shown_),
                                   what_);
            }
        }
    }
    // A file system that cannot swap: renamed over it, after the caller's
    // check that it is the file read.
    if (!swapped && !tmp_.rename_to(name))
        fail("cannot rename the temporary file over it: ");
    put_in_place(known ? &made : nullptr);
    return true;
}

// Unlike commit, it reports failure by its result and doesn't enter the file in replaced. After a
// failed rename tmp_ still holds its slot, so the temporary file is removed with the object.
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
    throw cannot_write(shown_, step + text::errno_text(err), what_);
}

}  // namespace igrp::files
