// SPDX-License-Identifier: MIT
// file_writer.cpp - the destination of a model and the atomic writer, in
// steps: a temporary file beside the destination, the content written
// into it, the old file's mode and owner kept, the flush, the rename.
#include "file_writer.hpp"

#include "temporary_file.hpp"
#include "term.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <set>
#include <vector>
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
    int attributes = -1;  // a descriptor of the file whose ACL and extended attributes are kept
};

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether an extended attribute is one that a replacement keeps: the
// access ACL and the user, trusted and security namespaces.
bool kept_attribute(std::string_view name)
{
    return name == "system.posix_acl_access" || name.rfind("user.", 0) == 0 || name.rfind("trusted.", 0) == 0 ||
           name.rfind("security.", 0) == 0;
}

// Copies the kept extended attributes of from onto to (raw xattr calls).
// false with why set when one cannot be read or set.
bool copy_attributes(int from, int to, std::string &reason)
{
    std::string names;
    for (;;) {
        const ssize_t n = flistxattr(from, nullptr, 0);
        if (n < 0) {
            if (errno == ENOTSUP)
                return true;  // a file system without them: nothing to keep
            reason = "cannot list its extended attributes: " + why(errno);
            return false;
        }
        names.resize(static_cast<std::size_t>(n));
        const ssize_t got = flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            reason = "cannot list its extended attributes: " + why(errno);
            return false;
        }
    }
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (!kept_attribute(name))
            continue;
        std::string value;
        ssize_t n;
        for (;;) {
            n = fgetxattr(from, name.c_str(), nullptr, 0);
            if (n >= 0) {
                value.resize(static_cast<std::size_t>(n));
                n = fgetxattr(from, name.c_str(), value.data(), value.size());
            }
            if (n >= 0 || errno != ERANGE)
                break;
        }
        if (n < 0) {
            if (errno == ENODATA)
                continue;  // gone meanwhile
            reason = "cannot read its extended attribute " + name + ": " + why(errno);
            return false;
        }
        value.resize(static_cast<std::size_t>(n));
        if (fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            reason = "cannot keep its extended attribute " + name + " (" + why(errno) + ")";
            return false;
        }
    }
    return true;
}

bool has_acl(int fd) { return fgetxattr(fd, "system.posix_acl_access", nullptr, 0) >= 0; }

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
constexpr std::size_t dirty_max = 64;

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

// Notes that a file was renamed in dir (shown as shown), to be flushed.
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
        if (dirty.size() > dirty_max)
            early.swap(dirty);
    }
    flush_dirty(early);
}

// The files that this run put in place, by device and inode.
std::mutex replaced_lock;
std::set<std::pair<dev_t, ino_t>> replaced;

// A file replaced through a temporary file in its folder, one step a
// function: begin (the temporary file), write, keep (mode, owner, times,
// ACL and extended attributes), flush, commit (the rename).  The folder
// is flushed with the others (flush_folders).  An error in any step throws
// Error, naming the destination as `shown`, and the temporary file goes
// with the object.
class Replacement {
public:
    // In the folder dir (a handle that stays open meanwhile; dir_shown in
    // messages), for the file name there.
    Replacement(int dir, const std::string &dir_shown, const std::string &name, const std::string &shown,
                const char *what)
        : dir_(dir), dir_shown_(dir_shown), shown_(shown), what_(what)
    {
        if (tmp_.create(dir_, name, name_max()))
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

    // The content, piece by piece as it is made.
    void write(const Content &content)
    {
        content([&](std::string_view piece) {
            if (!write_all(tmp_.fd(), piece))
                fail("");
        });
    }

    // Owner, group and mode after the data: a write clears set-ID bits, so
    // this order leaves the mode exactly as chosen here.  The ACL after the
    // mode: it sets the group bits to its mask.
    void keep(const Keep &keep)
    {
        mode_t mode = creation_mode();
        bool group_kept = true;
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
            group_kept = now.st_gid == keep.st.st_gid;
            if (!group_kept)
                mode &= ~static_cast<mode_t>(070);
        }
        if (fchmod(tmp_.fd(), mode) != 0)
            fail("");
        if (keep.attributes >= 0) {
            // An ACL's entries for the owning group and its mask would apply
            // to another group: refused rather than widened.
            if (!group_kept && has_acl(keep.attributes))
                throw cannot_write(shown_, "its group cannot be kept, and its ACL would then apply to another "
                                           "group; it is not replaced",
                                   what_);
            std::string reason;
            if (!copy_attributes(keep.attributes, tmp_.fd(), reason))
                throw cannot_write(shown_, reason + "; it is not replaced", what_);
        }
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

    // The temporary file renamed to name in its folder; the rename reaches
    // the disk with the folder (flush_folders).
    void commit(const std::string &name)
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

    // The temporary file, written and flushed, renamed to name; false with
    // errno set when it cannot be.  no_replace: never over a file there.
    bool rename(const std::string &name, bool no_replace)
    {
        if (!tmp_.close_file() || !tmp_.rename_to(name, no_replace))
            return false;
        note_renamed_in(dir_, dir_shown_);
        return true;
    }

private:
    [[noreturn]] void fail(const std::string &step)
    {
        const int err = errno;
        throw cannot_write(shown_, step + why(err), what_);
    }

    std::size_t name_max() const
    {
        const long n = fpathconf(dir_, _PC_NAME_MAX);
        return n > 0 ? static_cast<std::size_t>(n) : 255;
    }

    const int dir_;
    const std::string dir_shown_;
    const std::string &shown_;
    const char *what_;
    Temporary tmp_;
};

// A handle on path's folder, for the temporary file beside it.
int open_folder_of(const std::string &path, const std::string &shown)
{
    const std::string dir = folder_of(path);
    const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw cannot_write(shown, "cannot open the folder " + display_name(dir) + ": " + why(errno));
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

// The numbers N of name's backups name.~N~ in dir; 0 when there are none.
unsigned long highest_numbered_backup(int dir, const std::string &name)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return 0;
    }
    unsigned long highest = 0;
    const std::string start = name + ".~";
    while (const dirent *e = readdir(d)) {
        const std::string_view entry(e->d_name);
        if (entry.size() < start.size() + 2 || entry.compare(0, start.size(), start) != 0 || entry.back() != '~')
            continue;
        const std::string_view digits = entry.substr(start.size(), entry.size() - start.size() - 1);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        highest = std::max(highest, std::stoul(std::string(digits)));
    }
    closedir(d);
    return highest;
}

// The name of name's new backup in dir, and whether it must not replace a
// file of that name.
std::pair<std::string, bool> backup_name(int dir, const std::string &name, const WriteOptions &how)
{
    const std::string simple = name + how.suffix;
    BackupControl c = how.backup;
    const unsigned long highest = c == BackupControl::simple ? 0 : highest_numbered_backup(dir, name);
    if (c == BackupControl::existing)
        c = highest ? BackupControl::numbered : BackupControl::simple;
    if (c == BackupControl::keep_all) {
        struct stat st;
        c = fstatat(dir, simple.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT && !highest
                ? BackupControl::simple
                : BackupControl::numbered;
        if (c == BackupControl::simple)
            return {simple, true};
    }
    if (c == BackupControl::numbered)
        return {name + ".~" + std::to_string(highest + 1) + "~", true};
    return {simple, false};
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

std::optional<BackupControl> parse_backup_control(const std::string &word)
{
    static const std::pair<const char *, BackupControl> words[] = {
        {"none", BackupControl::none},         {"off", BackupControl::none},
        {"numbered", BackupControl::numbered}, {"t", BackupControl::numbered},
        {"existing", BackupControl::existing}, {"nil", BackupControl::existing},
        {"simple", BackupControl::simple},     {"never", BackupControl::simple},
    };
    for (const auto &[w, c] : words)
        if (word == w)
            return c;
    return std::nullopt;
}

Folder::~Folder()
{
    if (fd >= 0)
        close(fd);
}

OpenedInput::OpenedInput(OpenedInput &&o) noexcept
    : fd_(o.fd_), own_fd_(o.own_fd_), dir_(o.dir_), name_(std::move(o.name_)), st_(o.st_),
      through_link_(o.through_link_), link_dir_(o.link_dir_), link_name_(std::move(o.link_name_)),
      link_st_(o.link_st_), link_to_(std::move(o.link_to_))
{
    o.fd_ = o.dir_ = o.link_dir_ = -1;
    o.own_fd_ = false;
}

OpenedInput::~OpenedInput()
{
    if (own_fd_ && fd_ >= 0)
        close(fd_);
    if (dir_ >= 0)
        close(dir_);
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
    const std::lock_guard<std::mutex> lock(replaced_lock);
    return replaced.count({st_.st_dev, st_.st_ino}) != 0;
}

namespace {

[[noreturn]] void cannot_read(int err) { throw Error{std::string("cannot read: ") + why(err)}; }

// What the symbolic link name in dir holds; empty when it cannot be read.
std::string read_link_at(int dir, const std::string &name)
{
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlinkat(dir, name.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return to;
}

}  // namespace

OpenedInput open_input(const std::string &path, const Folder *folder, const std::string &name)
{
    OpenedInput in;
    if (path == "-" && !folder) {
        in.fd_ = 0;
        in.read_done();
        return in;
    }
    if (folder) {
        in.dir_ = fcntl(folder->fd, F_DUPFD_CLOEXEC, 3);
        in.name_ = name;
    } else {
        in.dir_ = open(folder_of(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        in.name_ = fs::path(path).filename().string();
    }
    if (in.dir_ < 0)
        cannot_read(errno);
    struct stat lst;
    if (fstatat(in.dir_, in.name_.c_str(), &lst, AT_SYMLINK_NOFOLLOW) != 0)
        cannot_read(errno);
    in.fd_ = openat(in.dir_, in.name_.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (in.fd_ < 0)
        cannot_read(errno);
    in.own_fd_ = true;
    in.read_done();
    if (!S_ISLNK(lst.st_mode) || !S_ISREG(in.st_.st_mode))
        return in;
    // Through a link: the file opened is replaced in its own folder, and
    // only while the link still points to it.
    in.through_link_ = true;
    in.link_dir_ = in.dir_;
    in.link_name_ = in.name_;
    in.link_st_ = lst;
    in.link_to_ = read_link_at(in.link_dir_, in.link_name_);
    std::string target = read_link_at(AT_FDCWD, "/proc/self/fd/" + std::to_string(in.fd_));
    if (target.empty() || target[0] != '/') {
        std::error_code ec;
        target = fs::canonical(path, ec).string();
        if (ec)
            throw Error{"cannot follow the symbolic link: " + ec.message()};
    }
    in.dir_ = open(folder_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (in.dir_ < 0)
        throw Error{"cannot follow the symbolic link: " + why(errno)};
    in.name_ = fs::path(target).filename().string();
    return in;
}

namespace {

// Why the input is no longer the file read; empty when it is.
std::string change_since_read(int fd, int dir, const std::string &name,
                              const struct stat &read, bool through_link, int link_dir,
                              const std::string &link_name, const struct stat &link_st, const std::string &link_to)
{
    if (through_link) {
        struct stat link;
        if (fstatat(link_dir, link_name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode) ||
            link.st_dev != link_st.st_dev || link.st_ino != link_st.st_ino ||
            !same_time(link.st_ctim, link_st.st_ctim) || read_link_at(link_dir, link_name) != link_to)
            return "the symbolic link was changed meanwhile";
    }
    struct stat named;
    if (fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return "it was removed meanwhile";
    if (S_ISLNK(named.st_mode))
        return "a symbolic link was put in its place";
    if (named.st_dev != read.st_dev || named.st_ino != read.st_ino)
        return "another file was put in its place";
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_size != read.st_size || !same_time(now.st_mtim, read.st_mtim) ||
        !same_time(now.st_ctim, read.st_ctim))
        return "it was written to meanwhile";
    return "";
}

}  // namespace

void replace_input(const OpenedInput &in, const std::string &path, const Content &content, const WriteOptions &how)
{
    if (!S_ISREG(in.st_.st_mode) || in.dir_ < 0)
        throw cannot_write(path, "it is not a regular file; only regular files are converted in place");
    if (in.st_.st_nlink > 1)
        throw cannot_write(path, "it has " + std::to_string(in.st_.st_nlink) +
                                     " hard links; replacing it would leave the other names with "
                                     "the old content, so it is not replaced");
    if (faccessat(in.dir_, in.name_.c_str(), W_OK, 0) != 0)
        throw cannot_write(path, errno == EROFS ? "it is on a read-only file system"
                                                : "the file is not writable (" + why(errno) + ")");
    Keep keep;
    keep.existed = true;
    keep.st = in.st_;
    keep.attributes = in.fd_;
    Replacement r(in.dir_, folder_of(path), in.name_, path, "the model");
    r.write(content);
    r.keep(keep);
    r.flush();

    // Nothing more is made before the file is known to be the one read: a
    // backup's second link would change its link count and change time.
    const std::string change = change_since_read(in.fd_, in.dir_, in.name_, in.st_, in.through_link_,
                                                 in.link_dir_, in.link_name_, in.link_st_, in.link_to_);
    if (!change.empty())
        throw Changed{{display_name(path) + ": changed during the run (" + change + "); left as it is"}};

    // The backup: the file read itself, under a temporary name (a second
    // link), or, where it cannot be linked, a copy of its text.
    std::pair<std::string, bool> backup;
    std::string backup_shown;  // outlives copied, which names the backup by it
    std::optional<Temporary> linked;
    std::optional<Replacement> copied;
    if (how.backup != BackupControl::none) {
        backup = backup_name(in.dir_, in.name_, how);
        const long n = fpathconf(in.dir_, _PC_NAME_MAX);
        linked.emplace();
        if (!linked->link_to(in.dir_, backup.first, n > 0 ? static_cast<std::size_t>(n) : 255, in.fd_)) {
            linked.reset();
            try {
                backup_shown = (fs::path(folder_of(path)) / backup.first).string();
                copied.emplace(in.dir_, folder_of(path), backup.first, backup_shown, "the backup");
                Keep old = keep;
                old.times = true;
                const std::string_view original = how.original;
                copied->write([original](const std::function<void(std::string_view)> &write) { write(original); });
                copied->keep(old);
                copied->flush();
            } catch (const Error &e) {
                throw Error{display_name(path) + ": not replaced, since its backup cannot be kept: " + e.message};
            }
        }
    }
    r.commit(in.name_);
    if (!linked && !copied)
        return;
    const bool put = linked ? linked->rename_to(backup.first, backup.second)
                            : copied->rename(backup.first, backup.second);
    if (!put) {
        const int err = errno;
        // The file read (or its copy) goes back under its name: the old
        // file, the old backup, no temporary file.
        if (linked)
            (void)linked->rename_to(in.name_);
        else
            (void)copied->rename(in.name_, false);
        throw cannot_write(path, "its backup " + display_name(backup.first) + " cannot be put in place (" +
                                     why(err) + "); the file was put back as it was");
    }
    note_renamed_in(in.dir_, folder_of(path));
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
