// SPDX-License-Identifier: MIT
// in_place.cpp - -i: the input held since its read (input_file.cpp)
// replaced once it is known to be still the file read, and its backup
// (named as cp names them): replace_input.
#include "file_writer.hpp"

#include "errno_text.hpp"
#include "input_access.hpp"
#include "replacement.hpp"
#include "temporary_file.hpp"
#include "term.hpp"

#include <dirent.h>
#include <sys/file.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <optional>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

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

// --- numbered backups ---------------------------------------------------------

// Calls each with every entry of the folder dir; nothing where it cannot
// be read.
void each_entry(int dir, const std::function<void(const dirent &)> &each)
{
    const int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (const dirent *e = readdir(d))
        each(*e);
    closedir(d);
}

// Whether digits (not empty, no leading zero) is a larger number than
// other; numbers of any length, as cp reads them.
bool larger(const std::string &digits, const std::string &other)
{
    return digits.size() != other.size() ? digits.size() > other.size() : digits > other;
}

// digits + 1, for a number of any length; "1" for none.
std::string next_number(std::string digits)
{
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9')
        digits[--i] = '0';
    if (i == 0)
        return "1" + digits;
    ++digits[i - 1];
    return digits;
}

// The N of "NAME.~N~", with NAME in *base; false for another name.
bool numbered_backup_of(const std::string &entry, std::string *base, std::string *digits)
{
    if (entry.size() < 5 || entry.back() != '~')
        return false;
    const std::size_t open = entry.rfind(".~", entry.size() - 2);
    if (open == std::string::npos || open == 0)
        return false;
    const std::string n = entry.substr(open + 2, entry.size() - open - 3);
    if (n.empty() || n[0] == '0' || n.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *base = entry.substr(0, open);
    *digits = n;
    return true;
}

// The highest numbered backup of each name in a folder, by the folder's
// device and inode: each folder listed once a run, however many of its
// files get backups, and kept up with the backups this run makes.  A
// number taken meanwhile by another program is found when its name is
// made (the link or rename refuses a name that exists) and skipped.
class NumberedBackups {
public:
    // The highest N of name's backups name.~N~ in the folder dir; empty
    // when there are none.
    std::string highest(int dir, const std::string &name)
    {
        struct stat st;
        if (fstat(dir, &st) != 0)
            return list(dir)[name];
        const std::lock_guard<std::mutex> hold(lock_);
        auto at = folders_.find({st.st_dev, st.st_ino});
        if (at == folders_.end())
            at = folders_.emplace(std::make_pair(st.st_dev, st.st_ino), list(dir)).first;
        const auto found = at->second.find(name);
        return found == at->second.end() ? std::string() : found->second;
    }

    // name.~digits~ was made in the folder dir.
    void made(int dir, const std::string &name, const std::string &digits)
    {
        struct stat st;
        if (fstat(dir, &st) != 0)
            return;
        const std::lock_guard<std::mutex> hold(lock_);
        const auto at = folders_.find({st.st_dev, st.st_ino});
        if (at == folders_.end())
            return;
        std::string &n = at->second[name];
        if (n.empty() || larger(digits, n))
            n = digits;
    }

private:
    using Highest = std::unordered_map<std::string, std::string>;

    static Highest list(int dir)
    {
        Highest highest;
        std::string base, digits;
        each_entry(dir, [&](const dirent &e) {
            if (!numbered_backup_of(e.d_name, &base, &digits))
                return;
            std::string &n = highest[base];
            if (n.empty() || larger(digits, n))
                n = digits;
        });
        return highest;
    }

    std::mutex lock_;
    std::map<std::pair<dev_t, ino_t>, Highest> folders_;
};

NumberedBackups numbered_backups;

// How many names a backup tries before it gives up: numbers taken by
// another program meanwhile are skipped.
constexpr int backup_tries = 100;

// An advisory lock on the file read, held from the check that it is still
// that file to its replacement: runs of this tool on the same file (two
// at once, overlapping shards, lists that share names) replace it one
// after the other, and the later one finds it replaced (changed since its
// read) and leaves it.  Where the file system has no such locks, nothing
// is locked: the swap's check still refuses a file that is no longer the
// one read.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd)
    {
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                fd_ = -1;  // no locks here (ENOLCK, EOPNOTSUPP, EBADF on some network file systems)
                break;
            }
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            (void)flock(fd_, LOCK_UN);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int fd_;
};

// The backup of an input replaced in place, made under its own name before
// the new file takes the input's: the file read itself, linked under that
// name (a second link), or, where it cannot be linked, a copy of its text
// with the old file's mode, owner and times, written under a temporary
// name of kind kept and renamed.  A backup of a run that fails or is
// killed afterwards stays, and is harmless: the file is either the old
// one, which it holds too, or the new one, whose original it is.
class Backup {
public:
    // The backup that how asks for of the file name in the folder dir, read
    // as fd and shown as path (keep: what the file had); none for
    // BackupControl::none.  Throws Error when it cannot be made: the file
    // is then not replaced.
    Backup(int dir, const std::string &name, int fd, const std::string &path, const WriteOptions &how,
           const Keep &keep)
        : dir_(dir), name_(name), fd_(fd), path_(path), how_(how), keep_(keep), name_max_(name_max_of(dir))
    {
        BackupControl c = how.backup;
        if (c == BackupControl::none)
            return;
        const std::string simple = name + how.suffix;
        std::string highest = c == BackupControl::simple ? std::string() : numbered_backups.highest(dir, name);
        if (c == BackupControl::existing)
            c = highest.empty() ? BackupControl::simple : BackupControl::numbered;
        if (c == BackupControl::keep_all && !highest.empty())
            c = BackupControl::numbered;
        if (c != BackupControl::numbered)
            refuse_if_too_long(simple);
        if (c == BackupControl::simple) {
            make(simple, false);
            return;
        }
        if (c == BackupControl::keep_all) {
            if (make(simple, true))
                return;
        }
        for (int tries = 0; tries < backup_tries; ++tries) {
            const std::string n = next_number(highest);
            const std::string numbered = name + ".~" + n + "~";
            refuse_if_too_long(numbered);
            if (make(numbered, true)) {
                numbered_backups.made(dir, name, n);
                return;
            }
            highest = n;  // taken meanwhile by another program: the next one
        }
        refuse("no free numbered backup name after " + std::to_string(backup_tries) + " tries");
    }

    // After a failure that left the file read under its name: the backup
    // this run made under a new name goes again, since the file holds
    // the same text.  One that replaced an older backup stays.
    void withdraw(const struct stat &read) const
    {
        if (made_.empty())
            return;
        struct stat named, backup;
        if (fstatat(dir_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file_and_content(named, read))
            return;
        if (fstatat(dir_, made_.c_str(), &backup, AT_SYMLINK_NOFOLLOW) != 0 || backup.st_dev != made_st_.st_dev ||
            backup.st_ino != made_st_.st_ino)
            return;
        (void)unlinkat(dir_, made_.c_str(), 0);
    }

private:
    // A new name made: what withdraw may take back.
    void made_new(const std::string &backup)
    {
        if (fstatat(dir_, backup.c_str(), &made_st_, AT_SYMLINK_NOFOLLOW) == 0)
            made_ = backup;
    }

    [[noreturn]] void refuse(const std::string &why_not)
    {
        throw Error{term::file_name(path_) + ": not replaced, since its backup cannot be kept: " + why_not};
    }

    // A backup's name longer than the folder takes is refused, never
    // turned into another name.
    void refuse_if_too_long(const std::string &backup)
    {
        if (backup.size() > name_max_)
            refuse("its name " + term::file_name(backup) + " would be longer than the folder allows (" +
                   std::to_string(name_max_) + " bytes)");
    }

    // The backup made under backup; false where no_replace and a file of
    // that name exists.
    bool make(const std::string &backup, bool no_replace)
    {
        if (no_replace) {
            // A new name: the link itself refuses one that exists.
            const std::string from = "/proc/self/fd/" + std::to_string(fd_);
            if (linkat(AT_FDCWD, from.c_str(), dir_, backup.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                made_new(backup);
                note_renamed_in(dir_, folder_of(path_));
                return true;
            }
            if (errno == EEXIST)
                return false;
            if (errno == ENAMETOOLONG)
                refuse("its name " + term::file_name(backup) + " is too long (" + text::errno_text(errno) + ")");
        } else {
            // In place of an older backup: a second link under a temporary
            // name, renamed over it.
            Temporary linked;
            if (linked.link_to(dir_, backup, name_max_, fd_)) {
                if (!linked.rename_to(backup))
                    refuse("cannot rename it to " + term::file_name(backup) + ": " + text::errno_text(errno));
                note_renamed_in(dir_, folder_of(path_));
                return true;
            }
        }
        // No second link (no /proc, a file system without hard links): a
        // copy of the text read, renamed to the backup's name.
        const std::string shown = (fs::path(folder_of(path_)) / backup).string();
        try {
            Replacement copied(dir_, folder_of(path_), backup, shown, "the backup", TemporaryKind::kept);
            Keep old = keep_;
            old.times = true;
            const std::string_view original = how_.original;
            copied.write([original](const std::function<void(std::string_view)> &write) { write(original); });
            copied.keep(old);
            copied.flush();
            if (copied.rename(backup, no_replace)) {
                if (no_replace)
                    made_new(backup);
                return true;
            }
            if (errno == EEXIST && no_replace)
                return false;
            throw cannot_write(shown, text::errno_text(errno), "the backup");
        } catch (const Error &e) {
            throw Error{term::file_name(path_) + ": not replaced, since its backup cannot be kept: " + e.message};
        }
    }

    const int dir_;
    const std::string &name_;
    const int fd_;
    const std::string &path_;
    const WriteOptions &how_;
    const Keep &keep_;
    const std::size_t name_max_;
    std::string made_;  // the backup's name, where this run made a new one
    struct stat made_st_ {};
};

}  // namespace

// --- the replacement ---------------------------------------------------------

namespace {

// How many of the names of name's backups in dir (name + suffix, name.~N~)
// are the file st itself: a backup that a run killed before it replaced
// the file made as a second link.  Read from a listing of the folder, made
// only for a file with several links.
nlink_t backup_links(int dir, const std::string &name, const struct stat &st, const WriteOptions &how)
{
    nlink_t n = 0;
    const std::string simple = name + how.suffix;
    std::string base, digits;
    each_entry(dir, [&](const dirent &e) {
        if (e.d_ino != st.st_ino ||
            (e.d_name != simple && (!numbered_backup_of(e.d_name, &base, &digits) || base != name)))
            return;
        struct stat bs;
        if (fstatat(dir, e.d_name, &bs, AT_SYMLINK_NOFOLLOW) == 0 && bs.st_dev == st.st_dev &&
            bs.st_ino == st.st_ino)
            ++n;
    });
    return n;
}

}  // namespace

void replace_input(const OpenedInput &input, const std::string &path, const Content &content,
                   const WriteOptions &how)
{
    const InputAccess in(input);
    if (!S_ISREG(in.st_.st_mode) || in.dir_ < 0)
        throw cannot_write(path, "it is not a regular file; only regular files are converted in place");
    // A second name that is this file's own backup (left by a run killed
    // before it replaced the file) keeps the old content, as a backup
    // does: the file is replaced, and that backup serves as this run's.
    const bool backed_up = in.st_.st_nlink > 1 && backup_links(in.dir_, in.name_, in.st_, how) + 1 == in.st_.st_nlink;
    if (in.st_.st_nlink > 1 && !backed_up)
        throw has_hard_links(path, in.st_.st_nlink);
    if (faccessat(in.dir_, in.name_.c_str(), W_OK, 0) != 0)
        throw not_writable(path, errno);
    // In a sticky folder (/tmp) only the file's owner, the folder's and
    // root may rename the file: refused before anything is made, as
    // nothing made could be put in place (nor every name taken back).
    struct stat folder;
    if (geteuid() != 0 && fstat(in.dir_, &folder) == 0 && (folder.st_mode & S_ISVTX) &&
        in.st_.st_uid != geteuid() && folder.st_uid != geteuid())
        throw cannot_write(path, "its folder is sticky and the file belongs to another user, so only that "
                                 "user (or the folder's owner) may replace it");
    Keep keep;
    keep.existed = true;
    keep.st = in.st_;
    keep.attributes = in.fd_;
    Replacement r(in.dir_, folder_of(path), in.name_, path, "the model");
    r.write(content);
    r.keep(keep);
    r.flush();

    // From here to the swap, other runs of this tool wait for this one.
    const FileLock lock(in.fd_);
    // Nothing more is made before the file is known to be the one read: a
    // backup's second link would change its link count and change time.
    const std::string change = in.change_since_read();
    if (!change.empty())
        throw Changed{{term::file_name(path) + ": changed during the run (" + change + "); left as it is"}};

    // The backup under its own name first: whenever the file holds the
    // new text, its original is in the backup.
    WriteOptions backup_how = how;
    if (backed_up)
        backup_how.backup = BackupControl::none;
    const Backup backup(in.dir_, in.name_, in.fd_, path, backup_how, keep);
    bool swapped;
    try {
        swapped = r.swap_in(in.name_, in.st_);
    } catch (const Error &) {
        backup.withdraw(in.st_);
        throw;
    }
    if (!swapped)
        throw Changed{{term::file_name(path) +
                       ": changed during the run (another file was put in its place as it was being "
                       "replaced); left as it is"}};
}

}  // namespace igrp::files
