// SPDX-License-Identifier: MIT
// temporary_file.cpp - the registry of temporary files being written,
// which a signal's handler empties, and the temporary file itself.
#include "temporary_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <time.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace igrp::files {

// Each temporary file being written has a registration, a slot of fixed
// storage holding its folder's handle and its name; the signal handler
// unlinks every name in a live slot, so that it does nothing but read
// them and call unlinkat(), which is async-signal-safe.
struct Registration {
    std::atomic<bool> live{false};
    std::atomic<bool> taken{false};
    int dir = -1;
    char name[NAME_MAX + 1];
};

namespace {

// Two a writer thread (the replacement and the new backup; -j allows 256)
// and spare.
constexpr std::size_t slot_count = 520;
Registration slots[slot_count];
// Set by the handler before it waits for the steps under way: a thread
// that starts one afterwards stops there (SignalsHeld), since the handler
// would not wait for it.
std::atomic<bool> dying{false};
// The threads between the start and the end of a step that the handler
// must not cut in two (SignalsHeld): the handler waits for none to be left
// before it removes anything.
std::atomic<int> holding{0};

// The signals that end the process and that a user, a shell or a limit
// sends; each removes the temporary files first.  (SIGPIPE is not among
// them: the command ignores it, so that a reader of standard output that
// goes away ends the printing, not the run.)
constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};

extern "C" void remove_temporaries_and_die(int sig)
{
    dying.store(true);
    // A thread holding the signals is in the middle of a step of a few
    // system calls (a file created and registered, a swap and its check):
    // the handler runs on another thread, and lets it finish.
    const timespec tick{0, 1000000};
    while (holding.load() != 0)
        nanosleep(&tick, nullptr);
    for (Registration &s : slots)
        if (s.live.load())
            unlinkat(s.dir, s.name, 0);
    signal(sig, SIG_DFL);
    raise(sig);
}

mode_t process_umask = 022;

constexpr std::size_t random_letters = 6;

char kind_letter(TemporaryKind kind) { return kind == TemporaryKind::made ? 'n' : 'k'; }

// ".NAME~igrpKPID." with NAME cut to leave room for the random letters.
std::string name_start(const std::string &name, std::size_t name_max, TemporaryKind kind)
{
    const std::string tail =
        std::string(temporary_marker) + kind_letter(kind) + std::to_string(getpid()) + ".";
    std::string base = name;
    const std::size_t fixed = 1 + tail.size() + random_letters;
    const std::size_t room = name_max > fixed ? name_max - fixed : 0;
    if (base.size() > room) {
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80)
            --cut;  // not in the middle of a UTF-8 sequence
        base.resize(cut);
    }
    return "." + base + tail;
}

bool random_name(std::string &name)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[random_letters];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return false;
    for (const unsigned char b : bytes)
        name += letters[b % (sizeof letters - 1)];
    return true;
}

// A new temporary name for name, of kind kind, within name_max; false with
// errno set when it cannot be made.
bool new_name(const std::string &name, std::size_t name_max, TemporaryKind kind, std::string &made)
{
    made = name_start(name, name_max, kind);
    if (!random_name(made))
        return false;
    if (made.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

}  // namespace

bool is_temporary_name(const std::string &name, pid_t *pid, TemporaryKind *kind)
{
    const std::size_t at = name.rfind(temporary_marker);
    if (name.size() < 2 || name[0] != '.' || at == std::string::npos || at < 1)
        return false;
    std::size_t i = at + std::strlen(temporary_marker);
    TemporaryKind k = TemporaryKind::kept;  // an earlier version's name: no kind
    if (i < name.size() && (name[i] == 'n' || name[i] == 'k'))
        k = name[i++] == 'n' ? TemporaryKind::made : TemporaryKind::kept;
    const std::size_t digits = i;
    long long n = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - digits < 10)
        n = n * 10 + (name[i++] - '0');
    if (i == digits || i >= name.size() || name[i] != '.' || name.size() - i - 1 != random_letters)
        return false;
    for (std::size_t c = i + 1; c < name.size(); ++c)
        if (!std::isalnum(static_cast<unsigned char>(name[c])))
            return false;
    *pid = static_cast<pid_t>(n);
    if (kind)
        *kind = k;
    return true;
}

bool rename_new(int dir, const char *from, const char *to)
{
    if (renameat2(dir, from, dir, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    // A file system without the flag: refuse what exists, then rename.
    struct stat st;
    if (fstatat(dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(dir, from, dir, to) == 0;
}

std::string temporary_base(const std::string &name)
{
    pid_t pid;
    if (!is_temporary_name(name, &pid))
        return "";
    return name.substr(1, name.rfind(temporary_marker) - 1);
}

namespace {
// How deep this thread is in SignalsHeld objects: only the outermost
// blocks, counts and checks.
thread_local int held_depth = 0;
}  // namespace

SignalsHeld::SignalsHeld()
{
    if (held_depth++ != 0)
        return;
    sigset_t block;
    sigemptyset(&block);
    for (const int sig : ending_signals)
        sigaddset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
    holding.fetch_add(1);
    // A handler that began before this thread counted itself will not
    // wait for it: this thread does nothing more (uncounted, so that the
    // handler need not wait for it either), and the process ends.
    if (dying.load()) {
        holding.fetch_sub(1);
        for (;;)
            pause();
    }
}

SignalsHeld::~SignalsHeld()
{
    assert(held_depth > 0);
    if (--held_depth != 0)
        return;
    holding.fetch_sub(1);
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

// Takes a free slot and makes a new name in it; the caller creates the
// file, and the slot is live before the file exists.
bool Temporary::take(int dir, const std::string &name, std::size_t name_max, TemporaryKind kind)
{
    std::string made;
    if (!new_name(name, name_max, kind, made))
        return false;
    if (!slot_)
        for (;;) {
            for (Registration &s : slots) {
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
    assert(made.size() < sizeof slot_->name && "new_name keeps within the slot");
    slot_->dir = dir;
    std::memcpy(slot_->name, made.c_str(), made.size() + 1);
    slot_->live.store(true);  // before the file exists: the handler, waiting for this step, sees it
    return true;
}

bool Temporary::create(int dir, const std::string &name, std::size_t name_max, TemporaryKind kind)
{
    const SignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!take(dir, name, name_max, kind))
            break;
        fd_ = openat(dir, slot_->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0 || errno != EEXIST)
            break;
    }
    return settle(fd_ >= 0);
}

bool Temporary::settle(bool made)
{
    // Called with the signals held (SignalsHeld): a handler that began
    // meanwhile waits for this step to end, and then finds the slot live.
    assert(held_depth > 0 && "a temporary file is made with the signals held");
    if (!made) {
        const int err = errno;
        if (slot_)
            release();
        errno = err;
        return false;
    }
    return true;
}

bool Temporary::link_to(int dir, const std::string &name, std::size_t name_max, int fd)
{
    const std::string from = "/proc/self/fd/" + std::to_string(fd);
    const SignalsHeld held;
    bool made = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!take(dir, name, name_max, TemporaryKind::kept))
            break;
        made = linkat(AT_FDCWD, from.c_str(), dir, slot_->name, AT_SYMLINK_FOLLOW) == 0;
        if (made || errno != EEXIST)
            break;
    }
    return settle(made);
}

const char *Temporary::name() const { return slot_->name; }

bool Temporary::close_file()
{
    const int fd = fd_;
    fd_ = -1;
    return fd < 0 || close(fd) == 0;
}

bool Temporary::rename_to(const std::string &name, bool no_replace)
{
    int r;
    if (no_replace) {
        r = rename_new(slot_->dir, slot_->name, name.c_str()) ? 0 : -1;
    } else {
        r = renameat(slot_->dir, slot_->name, slot_->dir, name.c_str());
    }
    if (r != 0)
        return false;
    release();
    return true;
}

bool Temporary::retag(const std::string &name, std::size_t name_max, TemporaryKind kind)
{
    Registration *const slot = slot_;
    char old[sizeof slot->name];
    std::memcpy(old, slot->name, sizeof old);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string made;
        if (!new_name(name, name_max, kind, made))
            return false;
        if (rename_new(slot->dir, old, made.c_str())) {
            std::memcpy(slot->name, made.c_str(), made.size() + 1);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool Temporary::exchange_with(const std::string &name)
{
    return renameat2(slot_->dir, slot_->name, slot_->dir, name.c_str(), RENAME_EXCHANGE) == 0;
}

void Temporary::abandon()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (slot_)
        release();
}

void Temporary::discard()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (slot_) {
        unlinkat(slot_->dir, slot_->name, 0);
        release();
    }
}

void Temporary::release()
{
    slot_->live.store(false, std::memory_order_release);
    slot_->taken.store(false, std::memory_order_release);
    slot_ = nullptr;
}

void prepare()
{
    process_umask = umask(0);
    umask(process_umask);
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigemptyset(&sa.sa_mask);
    for (const int sig : ending_signals)
        sigaddset(&sa.sa_mask, sig);
    for (const int sig : ending_signals) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        // A signal ignored by whoever started us (nohup, a shell's
        // background job) stays ignored.
        if (old.sa_handler != SIG_IGN)
            sigaction(sig, &sa, nullptr);
    }
    signal(SIGXFSZ, SIG_IGN);
}

mode_t creation_mode() { return 0666 & ~process_umask; }

}  // namespace igrp::files
