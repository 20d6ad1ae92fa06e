// SPDX-License-Identifier: MIT
// input_file.cpp - a model file opened for its read through its folder's
// handle and held until -i replaces it (open_input, OpenedInput), the
// check that its name is still the file read, and file_kind.
#include "input_file.hpp"

#include "errno_text.hpp"
#include "replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

namespace igrp::files {

namespace fs = std::filesystem;

const char *file_kind(mode_t mode)
{
    // Masking with S_IFMT drops the permission bits, so a mode of 0100644 compares equal to
    // S_IFREG.
    switch (mode & S_IFMT) {
    case S_IFREG: return "file";
    case S_IFDIR: return "folder";
    case S_IFLNK: return "link";
    case S_IFIFO: return "FIFO";
    case S_IFSOCK: return "socket";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    default: return "special file";
    }
}

namespace {

// The caller's errno arrives by value, so building the message cannot change the code stored in
// the Error.
[[noreturn]] void cannot_read(int err) { throw Error{std::string("cannot read: ") + text::errno_text(err), err}; }

// What the symbolic link name in dir holds; empty when it cannot be read.
std::string read_link_at(int dir, const std::string &name)
{
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlinkat(dir, name.c_str(), to.data(), to.size());
    // readlinkat adds no terminating NUL and returns the byte count, so the string is cut to that
    // count; a result of -1 becomes an empty string.
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return to;
}

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Error not_regular(mode_t mode) { return Error{std::string("is a ") + file_kind(mode) + ", not a regular file"}; }

// Throws unless name in dir (lst: its own status) is a regular file or a
// link to one; looked at without opening it.
void refuse_unless_regular(int dir, const std::string &name, const struct stat &lst)
{
    // Anything but a link is judged by lst as it stands. For a link, the fstatat with flags 0
    // follows it, so a dangling link ends in cannot_read with ENOENT.
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode) && fstatat(dir, name.c_str(), &st, 0) != 0)
        cannot_read(errno);
    if (!S_ISREG(st.st_mode))
        throw not_regular(st.st_mode);
}

}  // namespace

OpenedInput::OpenedInput(OpenedInput &&o) noexcept
    : fd_(o.fd_), own_fd_(o.own_fd_), dir_(o.dir_), name_(std::move(o.name_)), st_(o.st_),
      through_link_(o.through_link_), link_dir_(o.link_dir_), link_name_(std::move(o.link_name_)),
      link_st_(o.link_st_), link_to_(std::move(o.link_to_))
{
    // The moved-from object is still destroyed, and with its old numbers it would close
    // descriptors that now belong to this one.
    o.fd_ = o.dir_ = o.link_dir_ = -1;
    o.own_fd_ = false;
}

OpenedInput::~OpenedInput()
{
    // Standard input is held as descriptor 0 without own_fd_, so it stays open.
    if (own_fd_ && fd_ >= 0)
        close(fd_);
    if (dir_ >= 0)
        close(dir_);
    // open_input lets both members hold one handle until the target's folder is opened. A throw in
    // between destroys the object in that state, and the comparison prevents a second close of the
    // same number.
    if (link_dir_ >= 0 && link_dir_ != dir_)
        close(link_dir_);
}

void OpenedInput::read_done()
{
    if (fd_ >= 0)
        (void)fstat(fd_, &st_);
}

bool OpenedInput::replaced_in_this_run() const
{
    if (fd_ < 0 || !own_fd_)
        return false;
    return files::replaced_in_this_run(st_.st_dev, st_.st_ino);
}

OpenedInput open_input(const std::string &path, const Folder *folder, const std::string &name, bool regular_only)
{
    OpenedInput in;
    // With a folder given, "-" is an ordinary file name and does not mean standard input.
    if (path == "-" && !folder) {
        in.fd_ = 0;
        in.read_done();
        return in;
    }
    if (folder) {
        in.dir_ = folder->open();
        in.name_ = name;
    } else {
        // O_PATH needs no read permission on the folder, and the handle still serves as the base
        // for the *at calls.
        in.dir_ = open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        in.name_ = fs::path(path).filename().string();
    }
    if (in.dir_ < 0) {
        if (errno == ESTALE)
            throw Error{"cannot read: its folder was moved or replaced during the run"};
        cannot_read(errno);
    }
    struct stat lst;
    if (fstatat(in.dir_, in.name_.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
        cannot_read(errno);
    if (regular_only)
        refuse_unless_regular(in.dir_, in.name_, lst);
    // O_NONBLOCK makes opening a FIFO return at once even with no writer; it is cleared below once
    // the file proves regular. O_NOCTTY keeps a terminal from becoming the controlling one.
    in.fd_ = openat(in.dir_, in.name_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
    if (in.fd_ < 0)
        cannot_read(errno);
    in.own_fd_ = true;
    in.read_done();
    if (regular_only) {
        // Swapped for something else since the look: still not read.
        if (!S_ISREG(in.st_.st_mode))
            throw not_regular(in.st_.st_mode);
        (void)fcntl(in.fd_, F_SETFL, fcntl(in.fd_, F_GETFL) & ~O_NONBLOCK);
    }
    if (!S_ISLNK(lst.st_mode) || !S_ISREG(in.st_.st_mode))
        return in;
    // Through a link: the file opened is replaced in its own folder, and
    // only while the link still points to it.
    in.through_link_ = true;
    // The first folder handle now belongs to the link, and dir_ and name_ are set anew for the
    // target. For a/m.json pointing to ../b/x.json, link_dir_ is a with link_name_ m.json, and
    // dir_ becomes b with name_ x.json.
    in.link_dir_ = in.dir_;
    in.link_name_ = in.name_;
    in.link_st_ = lst;
    in.link_to_ = read_link_at(in.link_dir_, in.link_name_);
    // The /proc entry names the file actually open, even if the link has been repointed since.
    // Resolving path again is only the fallback when that gives no absolute path.
    std::string target = read_link_at(AT_FDCWD, "/proc/self/fd/" + std::to_string(in.fd_));
    if (target.empty() || target[0] != '/') {
        std::error_code ec;
        target = fs::canonical(path, ec).string();
        if (ec)
            throw Error{"cannot follow the symbolic link: " + text::errno_text(ec.value())};
    }
    in.dir_ = open(folder_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (in.dir_ < 0)
        throw Error{"cannot follow the symbolic link: " + text::errno_text(errno)};
    in.name_ = fs::path(target).filename().string();
    return in;
}

std::string OpenedInput::change_since_read() const
{
    // The link is checked first, by inode, change time and text, since an untouched target says
    // nothing about where the link leads now.
    if (through_link_) {
        struct stat link;
        if (fstatat(link_dir_, link_name_.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
            link.st_dev != link_st_.st_dev || link.st_ino != link_st_.st_ino ||
            !same_time(link.st_ctim, link_st_.st_ctim) || read_link_at(link_dir_, link_name_) != link_to_)
            return "the symbolic link was changed meanwhile";
    }
    struct stat named;
    if (fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return "it was removed meanwhile";
    if (S_ISLNK(named.st_mode))
        return "a symbolic link was put in its place";
    // Device and inode must match the file read, so a new file under the old name is noticed even
    // with identical content.
    if (named.st_dev != st_.st_dev || named.st_ino != st_.st_ino)
        return "another file was put in its place";
    struct stat now;
    // The change time is compared too, because a writer can set the modification time back but
    // that very call updates the change time.
    if (fstat(fd_, &now) != 0 || now.st_size != st_.st_size || !same_time(now.st_mtim, st_.st_mtim) ||
        !same_time(now.st_ctim, st_.st_ctim))
        return "it was written to meanwhile";
    return "";
}

}  // namespace igrp::files
