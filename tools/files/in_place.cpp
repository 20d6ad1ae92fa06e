// SPDX-License-Identifier: MIT
// in_place.cpp - -i: an input opened for its read and held until it is
// replaced (open_input, OpenedInput), the check that it is still the file
// read, its backup (named as cp names them) and its replacement
// (replace_input).
#include "file_writer.hpp"

#include "replacement.hpp"
#include "temporary_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void cannot_read(int err) { throw Error{std::string("cannot read: ") + why(err), err}; }

// What the symbolic link name in dir holds; empty when it cannot be read.
std::string read_link_at(int dir, const std::string &name)
{
    std::string to(PATH_MAX, '\0');
    const ssize_t n = readlinkat(dir, name.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return to;
}

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

Error not_regular(mode_t mode) { return Error{std::string("is a ") + file_kind(mode) + ", not a regular file"}; }

// Throws unless name in dir (lst: its own status) is a regular file or a
// link to one; looked at without opening it.
void refuse_unless_regular(int dir, const std::string &name, const struct stat &lst)
{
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
    return files::replaced_in_this_run(st_.st_dev, st_.st_ino);
}

OpenedInput open_input(const std::string &path, const Folder *folder, const std::string &name, bool regular_only)
{
    OpenedInput in;
    if (path == "-" && !folder) {
        in.fd_ = 0;
        in.read_done();
        return in;
    }
    if (folder) {
        in.dir_ = folder->open();
        in.name_ = name;
    } else {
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

std::string OpenedInput::change_since_read() const
{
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
    if (named.st_dev != st_.st_dev || named.st_ino != st_.st_ino)
        return "another file was put in its place";
    struct stat now;
    if (fstat(fd_, &now) != 0 || now.st_size != st_.st_size || !same_time(now.st_mtim, st_.st_mtim) ||
        !same_time(now.st_ctim, st_.st_ctim))
        return "it was written to meanwhile";
    return "";
}

// --- backups -----------------------------------------------------------------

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

namespace {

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

// The backup of an input replaced in place, made before the new file's
// rename and put under its name after it: the file read itself, linked
// under a temporary name (a second link), or, where it cannot be linked, a
// copy of its text with the old file's mode, owner and times.
class Backup {
public:
    // The backup that how asks for of the file name in the folder dir, read
    // as fd and shown as path (keep: what the file had); none for
    // BackupControl::none.  Throws Error when it cannot be made: the file
    // is then not replaced.
    Backup(int dir, const std::string &name, int fd, const std::string &path, const WriteOptions &how,
           const Keep &keep)
        : dir_(dir), name_(name), path_(path)
    {
        if (how.backup == BackupControl::none)
            return;
        backup_ = backup_name(dir, name, how);
        linked_.emplace();
        if (linked_->link_to(dir, backup_.first, name_max_of(dir), fd))
            return;
        linked_.reset();
        try {
            shown_ = (fs::path(folder_of(path)) / backup_.first).string();
            copied_.emplace(dir, folder_of(path), backup_.first, shown_, "the backup");
            Keep old = keep;
            old.times = true;
            const std::string_view original = how.original;
            copied_->write([original](const std::function<void(std::string_view)> &write) { write(original); });
            copied_->keep(old);
            copied_->flush();
        } catch (const Error &e) {
            throw Error{display_name(path) + ": not replaced, since its backup cannot be kept: " + e.message};
        }
    }

    // Once the new file is in place: the backup under its name.  Where it
    // cannot be put there, the file read (or its copy) goes back under its
    // name (the old file, the old backup, no temporary file) and Error
    // says so.
    void put_in_place()
    {
        if (!linked_ && !copied_)
            return;
        const bool put = linked_ ? linked_->rename_to(backup_.first, backup_.second)
                                 : copied_->rename(backup_.first, backup_.second);
        if (!put) {
            const int err = errno;
            if (linked_)
                (void)linked_->rename_to(name_);
            else
                (void)copied_->rename(name_, false);
            throw cannot_write(path_, "its backup " + display_name(backup_.first) + " cannot be put in place (" +
                                          why(err) + "); the file was put back as it was");
        }
        note_renamed_in(dir_, folder_of(path_));
    }

private:
    const int dir_;
    const std::string &name_;
    const std::string &path_;
    std::pair<std::string, bool> backup_;  // its name, and whether it must not replace a file there
    std::string shown_;                    // outlives copied_, which names the backup by it
    std::optional<Temporary> linked_;
    std::optional<Replacement> copied_;
};

}  // namespace

// --- the replacement ---------------------------------------------------------

void replace_input(const OpenedInput &in, const std::string &path, const Content &content, const WriteOptions &how)
{
    if (!S_ISREG(in.st_.st_mode) || in.dir_ < 0)
        throw cannot_write(path, "it is not a regular file; only regular files are converted in place");
    if (in.st_.st_nlink > 1)
        throw has_hard_links(path, in.st_.st_nlink);
    if (faccessat(in.dir_, in.name_.c_str(), W_OK, 0) != 0)
        throw not_writable(path, errno);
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
    const std::string change = in.change_since_read();
    if (!change.empty())
        throw Changed{{display_name(path) + ": changed during the run (" + change + "); left as it is"}};

    Backup backup(in.dir_, in.name_, in.fd_, path, how, keep);
    r.commit(in.name_);
    backup.put_in_place();
}

}  // namespace igrp::files
