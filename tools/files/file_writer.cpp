// SPDX-License-Identifier: MIT
// file_writer.cpp - where a model goes (destination, decided through a
// Filesystem) and write_file, which writes it there: standard output, a
// stream or device written through, a new file or a replaced one
// (replacement.hpp).  -i's replacement is in in_place.cpp.
#include "file_writer.hpp"

#include "errno_text.hpp"
#include "replacement.hpp"
#include "term.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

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
            reason = text::errno_text(ec.value());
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

// A handle on path's folder, for the temporary file beside it.
int open_folder_of(const std::string &path, const std::string &shown)
{
    const std::string dir = folder_of(path);
    const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw cannot_write(shown, "cannot open the folder " + term::file_name(dir) + ": " + text::errno_text(errno));
    return fd;
}

// Writes content to a temporary file in path's folder and renames it over
// path.  `shown` names the destination in messages.
void replace(const std::string &path, const Content &content, const Keep &keep, const std::string &shown)
{
    const int dir = open_folder_of(path, shown);
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{dir};
    Replacement r(dir, folder_of(path), fs::path(path).filename().string(), shown, "the model");
    r.write(content);
    r.keep(keep);
    r.flush();
    r.commit(fs::path(path).filename().string());
}

void write_through(int fd, const Content &content, const std::string &shown)
{
    content([&](std::string_view piece) {
        if (!write_all(fd, piece))
            throw cannot_write(shown, text::errno_text(errno));
    });
}

// A device, FIFO or socket: written through, never replaced.
void write_into(const std::string &path, const Content &data)
{
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw cannot_write(path, text::errno_text(errno));
    try {
        write_through(fd, data, path);
    } catch (...) {
        close(fd);
        throw;
    }
    if (close(fd) != 0 && errno != EINTR)
        throw cannot_write(path, text::errno_text(errno));
}

// A path that stat cannot follow (err): a dangling link is refused, a
// missing file created; in place, every such path is refused.
Destination missing(const std::string &path, bool in_place, const Filesystem &fs, int err)
{
    struct stat link;
    if (err == ENOENT && fs.link_status(path, link) == 0 && S_ISLNK(link.st_mode)) {
        const std::optional<std::string> to = fs.link_target(path);
        // The link's text is a name too, shown as names are; not a file
        // the command line named, so "-" stays "-".
        const std::string target = to ? term::name(*to) : std::string("a missing file");
        throw cannot_write(path, "it is a symbolic link to " + target + ", which does not exist; not creating it");
    }
    if (err != ENOENT || in_place)
        throw cannot_write(path, text::errno_text(err));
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
        throw has_hard_links(path, st.st_nlink);
    if (const int err = fs.write_access(d.target))
        throw not_writable(path, err);
    return d;
}

}  // namespace

const Filesystem &system_filesystem()
{
    static const SystemFilesystem system;
    return system;
}

bool is_standard_output(const std::string &path)
{
    struct stat st;
    return path == "-" || (stat(path.c_str(), &st) == 0 && same_file(st, 1));
}

void write_stdout(std::string_view data)
{
    if (!write_all(1, data))
        throw Error{"standard output: cannot write: " + text::errno_text(errno)};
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
    case Destination::Kind::replace: {
        Keep keep;
        keep.existed = true;
        keep.st = d.st;
        replace(d.target, data, keep, path);
        return;
    }
    }
}

}  // namespace igrp::files
