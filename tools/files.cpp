// SPDX-License-Identifier: MIT
// files.cpp - reading model files, the careful writer, and the temporary
// files that an interrupt removes.
#include "files.hpp"

#include "term.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

namespace igrp::files {

namespace fs = std::filesystem;

namespace {

// --- temporary files that a signal removes --------------------------------
//
// Each temporary file being written has a slot holding its name; the
// signal handler unlinks every name in a live slot.  The slots are fixed
// storage so that the handler does nothing but read them and call
// unlink(), which is async-signal-safe.
struct Slot {
    std::atomic<bool> live{false};
    std::atomic<bool> taken{false};
    char path[PATH_MAX];
};
constexpr std::size_t slot_count = 260;  // one per writer thread (-j allows 256) and spare
Slot slots[slot_count];
// Set by the handler before it looks at the slots: the other threads go on
// running until the process ends, so a temporary file that one of them
// creates after the handler went past its slot removes itself instead
// (Temporary::create).
std::atomic<bool> dying{false};

extern "C" void remove_temporaries_and_die(int sig)
{
    dying.store(true);
    for (Slot &s : slots)
        if (s.live.load())
            unlink(s.path);
    signal(sig, SIG_DFL);
    raise(sig);
}

mode_t process_umask = 022;

// A temporary file: created in a slot, removed unless it was renamed.
class Temporary {
public:
    Temporary() = default;
    Temporary(const Temporary &) = delete;
    Temporary &operator=(const Temporary &) = delete;
    ~Temporary() { discard(); }

    // Creates "DIR/.NAME.XXXXXX" (NAME shortened to fit name_max).  Returns
    // false with errno set when it cannot.
    bool create(const std::string &dir, const std::string &name, std::size_t name_max)
    {
        std::string base = name;
        const std::size_t room = name_max > 8 ? name_max - 8 : 0;
        if (base.size() > room) {
            std::size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
                --cut;  // not in the middle of a UTF-8 sequence
            base.resize(cut);
        }
        const std::string tmpl = (dir.empty() ? std::string() : dir + "/") + "." + base + ".XXXXXX";
        if (tmpl.size() >= PATH_MAX) {
            errno = ENAMETOOLONG;
            return false;
        }
        for (;;) {
            for (Slot &s : slots) {
                bool expected = false;
                if (s.taken.compare_exchange_strong(expected, true)) {
                    slot_ = &s;
                    break;
                }
            }
            if (slot_)
                break;
            std::this_thread::yield();
        }
        std::memcpy(slot_->path, tmpl.c_str(), tmpl.size() + 1);
        slot_->live.store(true);  // seq_cst, as dying: the handler sees this slot live, or this thread sees dying
        fd_ = mkostemp(slot_->path, O_CLOEXEC);
        if (fd_ < 0) {
            const int err = errno;
            release();
            errno = err;
            return false;
        }
        // A signal's handler has begun on another thread and may have gone
        // past this slot before the file existed: remove it and wait for
        // the end of the process, which the handler brings.
        if (dying.load()) {
            unlink(slot_->path);
            for (;;)
                pause();
        }
        return true;
    }
    int fd() const { return fd_; }
    const char *path() const { return slot_->path; }

    // Closes the file; false with errno set on an error.
    bool close_file()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }
    // Renames it to path; false with errno set on an error.
    bool rename_to(const std::string &path)
    {
        if (rename(slot_->path, path.c_str()) != 0)
            return false;
        release();
        return true;
    }

private:
    void discard()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        if (slot_) {
            unlink(slot_->path);
            release();
        }
    }
    void release()
    {
        slot_->live.store(false, std::memory_order_release);
        slot_->taken.store(false, std::memory_order_release);
        slot_ = nullptr;
    }

    Slot *slot_ = nullptr;
    int fd_ = -1;
};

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

// What the replaced file had that the new one keeps.
struct Keep {
    bool existed = false;
    struct stat st {};
    bool times = false;  // also its access and modification times (backups)
};

// Writes data to a temporary file in path's folder and renames it over
// path.  `shown` names the destination in messages.
void replace(const std::string &path, const Content &content, const Keep &keep, const std::string &shown,
             const char *what = "the model", const std::function<void()> &while_flushing = {})
{
    const std::string dir = folder_of(path);
    const long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    Temporary tmp;
    if (!tmp.create(fs::path(path).parent_path().string(), fs::path(path).filename().string(),
                    name_max > 0 ? static_cast<std::size_t>(name_max) : 255)) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            throw cannot_write(shown, "the folder " + display_name(dir) + " is not writable (" + why(err) +
                                          "); the file is replaced through a temporary file "
                                          "written in the same folder, which needs write permission "
                                          "on the folder",
                               what);
        if (err == EROFS)
            throw cannot_write(shown, "the folder " + display_name(dir) + " is on a read-only file system", what);
        throw cannot_write(shown, "cannot create a temporary file in the folder " + display_name(dir) + ": " + why(err), what);
    }
    const auto fail = [&](const std::string &step) {
        const int err = errno;
        throw cannot_write(shown, step + why(err), what);
    };
    // The disk is set to work on each few megabytes as they are written,
    // so that the flush at the end waits only for the last of them.
    constexpr off_t writeback_step = off_t(8) << 20;
    off_t written = 0, handed = 0;
    content([&](std::string_view piece) {
        if (!write_all(tmp.fd(), piece))
            fail("");
        written += static_cast<off_t>(piece.size());
#ifdef SYNC_FILE_RANGE_WRITE
        if (written - handed >= writeback_step) {
            (void)sync_file_range(tmp.fd(), handed, written - handed, SYNC_FILE_RANGE_WRITE);
            handed = written;
        }
#endif
    });
    // Owner, group and mode after the data: a write clears set-ID bits, so
    // this order leaves the mode exactly as chosen here.
    mode_t mode = 0666 & ~process_umask;
    if (keep.existed) {
        mode = keep.st.st_mode & 0777;  // never set-user-ID, set-group-ID or sticky
        struct stat now;
        if (fstat(tmp.fd(), &now) != 0)
            fail("");
        if (now.st_uid != keep.st.st_uid || now.st_gid != keep.st.st_gid)
            if (fchown(tmp.fd(), keep.st.st_uid, keep.st.st_gid) != 0)
                (void)!fchown(tmp.fd(), static_cast<uid_t>(-1), keep.st.st_gid);
        // A group that could not be kept gets none of the old group's access.
        if (fstat(tmp.fd(), &now) != 0)
            fail("");
        if (now.st_gid != keep.st.st_gid)
            mode &= ~static_cast<mode_t>(070);
    }
    if (fchmod(tmp.fd(), mode) != 0)
        fail("");
    if (keep.times) {
        const timespec times[2] = {keep.st.st_atim, keep.st.st_mtim};
        if (futimens(tmp.fd(), times) != 0)
            fail("");
    }
    // A large file is flushed on a thread of its own while this one does
    // the caller's work, which then costs no time of its own.
    int flush_error = 0;
    const auto flush = [&] { flush_error = fsync(tmp.fd()) == 0 ? 0 : errno; };
    std::optional<std::thread> flusher;
    if (while_flushing && written >= writeback_step) {
        try {
            flusher.emplace(flush);
        } catch (const std::system_error &) {
            // No thread to be had: one after the other.
        }
    }
    if (while_flushing) {
        try {
            while_flushing();
        } catch (...) {
            if (flusher)
                flusher->join();
            throw;
        }
    }
    if (flusher)
        flusher->join();
    else
        flush();
    if (flush_error) {
        errno = flush_error;
        fail("");
    }
    if (!tmp.close_file())
        fail("");
    if (!tmp.rename_to(path))
        fail("cannot rename the temporary file over it: ");
    // The rename itself reaches the disk with the folder.
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)fsync(dfd);
        close(dfd);
    }
}

void write_through(int fd, const Content &content, const std::string &shown)
{
    content([&](std::string_view piece) {
        if (!write_all(fd, piece))
            throw cannot_write(shown, why(errno));
    });
}

}  // namespace

void prepare()
{
    process_umask = umask(0);
    umask(process_umask);
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigemptyset(&sa.sa_mask);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal ignored by whoever started us (nohup, a shell's
        // background job) stays ignored.
        if (old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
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

namespace {

// A path that stat cannot follow (err): a dangling link is refused, a
// missing file created; in place, every such path is an error.
void write_missing(const std::string &path, const Content &data, const WriteOptions &how, int err)
{
    struct stat link;
    if (err == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        const fs::path to = fs::read_symlink(path, ec);
        throw cannot_write(path, "it is a symbolic link to " + (ec ? std::string("a missing file")
                                                                  : to.string()) +
                                     ", which does not exist; not creating it");
    }
    if (err != ENOENT || how.in_place)
        throw cannot_write(path, why(err));
    replace(path, data, Keep{}, path, "the model", how.while_flushing);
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

// A regular file (st), perhaps through symbolic links: the file itself is
// replaced, in its own folder, after its backup when one is asked for.
void replace_regular(const std::string &path, const struct stat &st, const Content &data,
                     const WriteOptions &how)
{
    std::string target = path;
    struct stat link;
    if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        target = fs::canonical(path, ec).string();
        if (ec)
            throw cannot_write(path, "cannot follow the symbolic link: " + ec.message());
    }
    if (st.st_nlink > 1)
        throw cannot_write(path, "it has " + std::to_string(st.st_nlink) +
                                     " hard links; replacing it would leave the other names with "
                                     "the old content, so it is not replaced");
    if (access(target.c_str(), W_OK) != 0) {
        const int err = errno;
        throw cannot_write(path, err == EROFS ? "it is on a read-only file system"
                                              : "the file is not writable (" + why(err) + ")");
    }
    Keep keep;
    keep.existed = true;
    keep.st = st;
    if (how.backup_suffix) {
        Keep old = keep;
        old.times = true;
        const std::string backup = target + *how.backup_suffix;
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
    replace(target, data, keep, path, "the model", how.while_flushing);
}

}  // namespace

void write_file(const std::string &path, std::string_view data, const WriteOptions &how)
{
    write_file(path, [data](const std::function<void(std::string_view)> &write) { write(data); }, how);
}

void write_file(const std::string &path, const Content &data, const WriteOptions &how)
{
    if (path == "-" && !how.in_place) {
        data([](std::string_view piece) { write_stdout(piece); });
        return;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        write_missing(path, data, how, errno);
        return;
    }
    if (S_ISDIR(st.st_mode))
        throw cannot_write(path, "it is a folder");
    if (!how.in_place) {
        // The file that standard output or standard error already is.
        for (const int fd : {1, 2})
            if (same_file(st, fd)) {
                write_through(fd, data, path);
                return;
            }
    }
    if (!S_ISREG(st.st_mode)) {
        if (how.in_place)
            throw cannot_write(path, "it is not a regular file; only regular files are converted in place");
        write_into(path, data);
        return;
    }
    replace_regular(path, st, data, how);
}

namespace {

using Seen = std::set<std::pair<dev_t, ino_t>>;

// Hands path on unless its file was seen already.
void add_once(const Found &found, Seen &seen, const std::string &path, const struct stat *st)
{
    if (st && !seen.insert({st->st_dev, st->st_ino}).second)
        return;
    found({path, ""});
}

bool model_name(const std::string &name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// The model files under folder, in sorted order; returns how many.
std::size_t walk(const fs::path &folder, const Found &found, Seen &seen)
{
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) {
        found({folder.string(), folder.string() + ": cannot read the folder: " + ec.message()});
        return 1;
    }
    std::sort(names.begin(), names.end());
    std::size_t count = 0;
    for (const std::string &name : names) {
        if (name.empty() || name[0] == '.')
            continue;
        const fs::path path = folder / name;
        struct stat lst, st;
        if (lstat(path.c_str(), &lst) != 0)
            continue;  // gone since the folder was listed
        if (S_ISDIR(lst.st_mode)) {
            count += walk(path, found, seen);
            continue;
        }
        if (!model_name(name))
            continue;
        if (S_ISREG(lst.st_mode)) {
            add_once(found, seen, path.string(), &lst);
            ++count;
        } else if (S_ISLNK(lst.st_mode)) {
            if (stat(path.c_str(), &st) != 0) {
                add_once(found, seen, path.string(), nullptr);  // its read says why
                ++count;
            } else if (S_ISREG(st.st_mode)) {
                add_once(found, seen, path.string(), &st);
                ++count;
            }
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

void collect_inputs(const std::vector<std::string> &paths, const Found &found)
{
    Seen seen;
    for (const std::string &path : paths) {
        struct stat st;
        if (path == "-") {
            add_once(found, seen, path, fstat(0, &st) == 0 ? &st : nullptr);
            continue;
        }
        if (stat(path.c_str(), &st) != 0) {
            found({path, display_name(path) + ": cannot read: " + why(errno)});
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            add_once(found, seen, path, &st);
            continue;
        }
        if (walk(path, found, seen) == 0)
            found({path, display_name(path) + ": no model files (*.json) in this folder"});
    }
}

}  // namespace igrp::files
