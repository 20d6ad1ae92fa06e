// SPDX-License-Identifier: MIT
// file_writer.cpp - the destination of a model and the atomic writer, in
// steps: a temporary file beside the destination, the content written
// into it, the old file's mode and owner kept, the flush, the rename.
#include "file_writer.hpp"

#include "temporary_file.hpp"
#include "term.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

// Writes all of data to fd; false with errno set on an error.
bool write_all(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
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

Error cannot_write(const std::string &path, const std::string &reason, const char *what = "the model")
{
    return Error{display_name(path) + ": cannot write " + what + ": " + reason};
}

// "the folder DIR" for messages; "." when the path has no folder part.
std::string folder_of(const std::string &path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

bool same_file(const struct stat &a, int fd)
{
    struct stat b;
    return fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class SystemFilesystem final : public Filesystem {
public:
    int status(const std::string &path, struct stat &st) const override
    {
        return stat(path.c_str(), &st) == 0 ? 0 : errno;
    }
    int link_status(const std::string &path, struct stat &st) const override
    {
        return lstat(path.c_str(), &st) == 0 ? 0 : errno;
    }
    std::optional<std::string> link_target(const std::string &path) const override
    {
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        return ec ? std::nullopt : std::optional<std::string>(to.string());
    }
    std::optional<std::string> resolved(const std::string &path, std::string &reason) const override
    {
        std::error_code ec;
        const fs::path to = fs::canonical(path, ec);
        if (ec) {
            reason = ec.message();
            return std::nullopt;
        }
        return to.string();
    }
    int write_access(const std::string &path) const override
    {
        return access(path.c_str(), W_OK) == 0 ? 0 : errno;
    }
    bool is_open_as(const struct stat &st, int fd) const override { return same_file(st, fd); }
};

// What the replaced file had that the new one keeps.
struct Keep {
    bool existed = false;
    struct stat st {};
    bool times = false;  // also its access and modification times (backups)
};

// A file replaced through a temporary file in its folder, one step a
// function: begin (the temporary file), write, keep (mode, owner, times),
// flush, commit (the rename and the folder's flush).  An error in any step
// throws Error, naming the destination as `shown`, and the temporary file
// goes with the object.
class Replacement {
public:
    Replacement(const std::string &path, const std::string &shown, const char *what)
        : path_(path), shown_(shown), what_(what), dir_(folder_of(path))
    {
        const long name_max = pathconf(dir_.c_str(), _PC_NAME_MAX);
        if (tmp_.create(fs::path(path).parent_path().string(), fs::path(path).filename().string(),
                        name_max > 0 ? static_cast<std::size_t>(name_max) : 255))
            return;
        const int err = errno;
        if (err == EACCES || err == EPERM)
            throw cannot_write(shown_, "the folder " + display_name(dir_) + " is not writable (" + why(err) +
                                           "); the file is replaced through a temporary file "
                                           "written in the same folder, which needs write permission "
                                           "on the folder",
                               what_);
        if (err == EROFS)
            throw cannot_write(shown_, "the folder " + display_name(dir_) + " is on a read-only file system", what_);
        throw cannot_write(shown_, "cannot create a temporary file in the folder " + display_name(dir_) + ": " + why(err), what_);
    }

    // The content, piece by piece as it is made.
    void write(const Content &content)
    {
        content([&](std::string_view piece) {
            if (!write_all(tmp_.fd(), piece))
                fail("");
        });
    }

    // Owner, group and mode after the data: a write clears set-ID bits, so
    // this order leaves the mode exactly as chosen here.
    void keep(const Keep &keep)
    {
        mode_t mode = creation_mode();
        if (keep.existed) {
            mode = keep.st.st_mode & 0777;  // never set-user-ID, set-group-ID or sticky
            struct stat now;
            if (fstat(tmp_.fd(), &now) != 0)
                fail("");
            if (now.st_uid != keep.st.st_uid || now.st_gid != keep.st.st_gid)
                if (fchown(tmp_.fd(), keep.st.st_uid, keep.st.st_gid) != 0)
                    (void)!fchown(tmp_.fd(), static_cast<uid_t>(-1), keep.st.st_gid);
            // A group that could not be kept gets none of the old group's access.
            if (fstat(tmp_.fd(), &now) != 0)
                fail("");
            if (now.st_gid != keep.st.st_gid)
                mode &= ~static_cast<mode_t>(070);
        }
        if (fchmod(tmp_.fd(), mode) != 0)
            fail("");
        if (keep.times) {
            const timespec times[2] = {keep.st.st_atim, keep.st.st_mtim};
            if (futimens(tmp_.fd(), times) != 0)
                fail("");
        }
    }

    // The data to the disk.
    void flush()
    {
        if (fsync(tmp_.fd()) != 0)
            fail("");
    }

    // The temporary file renamed over the destination; the rename itself
    // reaches the disk with the folder.
    void commit()
    {
        if (!tmp_.close_file())
            fail("");
        if (!tmp_.rename_to(path_))
            fail("cannot rename the temporary file over it: ");
        const int dfd = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)fsync(dfd);
            close(dfd);
        }
    }

private:
    [[noreturn]] void fail(const std::string &step)
    {
        const int err = errno;
        throw cannot_write(shown_, step + why(err), what_);
    }

    const std::string &path_;
    const std::string &shown_;
    const char *what_;
    const std::string dir_;
    Temporary tmp_;
};

// Writes content to a temporary file in path's folder and renames it over
// path.  `shown` names the destination in messages.
void replace(const std::string &path, const Content &content, const Keep &keep, const std::string &shown,
             const char *what = "the model")
{
    Replacement r(path, shown, what);
    r.write(content);
    r.keep(keep);
    r.flush();
    r.commit();
}

void write_through(int fd, const Content &content, const std::string &shown)
{
    content([&](std::string_view piece) {
        if (!write_all(fd, piece))
            throw cannot_write(shown, why(errno));
    });
}

// A device, FIFO or socket: written through, never replaced.
void write_into(const std::string &path, const Content &data)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw cannot_write(path, why(errno));
    try {
        write_through(fd, data, path);
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0 && errno != EINTR)
        throw cannot_write(path, why(errno));
}

// A regular file replaced (d.target, links resolved), after its backup
// when one is asked for; path names it in messages.
void replace_regular(const std::string &path, const Destination &d, const Content &data,
                     const WriteOptions &how)
{
    Keep keep;
    keep.existed = true;
    keep.st = d.st;
    if (how.backup_suffix) {
        Keep old = keep;
        old.times = true;
        const std::string backup = d.target + *how.backup_suffix;
        try {
            const std::string_view original = how.original;
            const Content content = [original](const std::function<void(std::string_view)> &write) {
                write(original);
            };
            replace(backup, content, old, backup, "the backup");
        } catch (const Error &e) {
            throw Error{display_name(path) + ": not replaced, since its backup cannot be kept: " + e.message};
        }
    }
    replace(d.target, data, keep, path);
}

// A path that stat cannot follow (err): a dangling link is refused, a
// missing file created; in place, every such path is refused.
Destination missing(const std::string &path, bool in_place, const Filesystem &fs, int err)
{
    struct stat link;
    if (err == ENOENT && fs.link_status(path, link) == 0 && S_ISLNK(link.st_mode)) {
        const std::optional<std::string> to = fs.link_target(path);
        throw cannot_write(path, "it is a symbolic link to " + (to ? *to : std::string("a missing file")) +
                                     ", which does not exist; not creating it");
    }
    if (err != ENOENT || in_place)
        throw cannot_write(path, why(err));
    Destination d;
    d.kind = Destination::Kind::create;
    return d;
}

// A regular file (st), perhaps through symbolic links: the file itself is
// replaced, in its own folder, when it has one name and may be written.
Destination regular(const std::string &path, const struct stat &st, const Filesystem &fs)
{
    Destination d;
    d.kind = Destination::Kind::replace;
    d.target = path;
    d.st = st;
    struct stat link;
    if (fs.link_status(path, link) == 0 && S_ISLNK(link.st_mode)) {
        std::string reason;
        const std::optional<std::string> target = fs.resolved(path, reason);
        if (!target)
            throw cannot_write(path, "cannot follow the symbolic link: " + reason);
        d.target = *target;
    }
    if (st.st_nlink > 1)
        throw cannot_write(path, "it has " + std::to_string(st.st_nlink) +
                                     " hard links; replacing it would leave the other names with "
                                     "the old content, so it is not replaced");
    if (const int err = fs.write_access(d.target))
        throw cannot_write(path, err == EROFS ? "it is on a read-only file system"
                                              : "the file is not writable (" + why(err) + ")");
    return d;
}

}  // namespace

const Filesystem &system_filesystem()
{
    static const SystemFilesystem system;
    return system;
}

std::string display_name(const std::string &path)
{
    // A name found in a folder is shown with what is not printable escaped.
    return path == "-" ? "standard input" : igrp::term::escape(path);
}

bool is_standard_output(const std::string &path)
{
    struct stat st;
    return path == "-" || (stat(path.c_str(), &st) == 0 && same_file(st, 1));
}

void write_stdout(std::string_view data)
{
    if (!write_all(1, data))
        throw Error{"standard output: cannot write: " + why(errno)};
}

Destination destination(const std::string &path, bool in_place, const Filesystem &fs)
{
    if (path == "-" && !in_place)
        return {};
    struct stat st;
    if (const int err = fs.status(path, st))
        return missing(path, in_place, fs, err);
    if (S_ISDIR(st.st_mode))
        throw cannot_write(path, "it is a folder");
    if (!in_place) {
        // The file that standard output or standard error already is.
        for (const int fd : {1, 2})
            if (fs.is_open_as(st, fd)) {
                Destination d;
                d.kind = Destination::Kind::stream;
                d.fd = fd;
                return d;
            }
    }
    if (!S_ISREG(st.st_mode)) {
        if (in_place)
            throw cannot_write(path, "it is not a regular file; only regular files are converted in place");
        Destination d;
        d.kind = Destination::Kind::device;
        return d;
    }
    return regular(path, st, fs);
}

void write_file(const std::string &path, std::string_view data, const WriteOptions &how)
{
    write_file(path, [data](const std::function<void(std::string_view)> &write) { write(data); }, how);
}

void write_file(const std::string &path, const Content &data, const WriteOptions &how)
{
    const Destination d = destination(path, how.in_place, system_filesystem());
    switch (d.kind) {
    case Destination::Kind::standard_output:
        data([](std::string_view piece) { write_stdout(piece); });
        return;
    case Destination::Kind::stream:
        write_through(d.fd, data, path);
        return;
    case Destination::Kind::device:
        write_into(path, data);
        return;
    case Destination::Kind::create:
        replace(path, data, Keep{}, path);
        return;
    case Destination::Kind::replace:
        replace_regular(path, d, data, how);
        return;
    }
}

}  // namespace igrp::files
