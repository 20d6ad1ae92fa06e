// SPDX-License-Identifier: MIT
// temporary_file.cpp - the registry of temporary files being written,
// which a signal's handler empties, and the temporary file itself.
#include "temporary_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace igrp::files {

// Each temporary file being written has a registration, a slot of fixed
// storage holding its name; the signal handler unlinks every name in a
// live slot, so that it does nothing but read them and call unlink(),
// which is async-signal-safe.
struct Registration {
    std::atomic<bool> live{false};
    std::atomic<bool> taken{false};
    char path[PATH_MAX];
};

namespace {

constexpr std::size_t slot_count = 260;  // one per writer thread (-j allows 256) and spare
Registration slots[slot_count];
// Set by the handler before it looks at the slots: the other threads go on
// running until the process ends, so a temporary file that one of them
// creates after the handler went past its slot removes itself instead
// (Temporary::create).
std::atomic<bool> dying{false};

extern "C" void remove_temporaries_and_die(int sig)
{
    dying.store(true);
    for (Registration &s : slots)
        if (s.live.load())
            unlink(s.path);
    signal(sig, SIG_DFL);
    raise(sig);
}

mode_t process_umask = 022;

}  // namespace

bool Temporary::create(const std::string &dir, const std::string &name, std::size_t name_max)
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

const char *Temporary::path() const { return slot_->path; }

bool Temporary::close_file()
{
    const int fd = fd_;
    fd_ = -1;
    return close(fd) == 0;
}

bool Temporary::rename_to(const std::string &path)
{
    if (rename(slot_->path, path.c_str()) != 0)
        return false;
    release();
    return true;
}

void Temporary::discard()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (slot_) {
        unlink(slot_->path);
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

mode_t creation_mode() { return 0666 & ~process_umask; }

}  // namespace igrp::files
