// SPDX-License-Identifier: MIT
// descriptors.cpp - the open file limit raised, and shared out.
#include "descriptors.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace igrp::files {

namespace {

// The most descriptors one file's work holds at once: its folder and the
// file read, a link's folder, the temporary file, the backup's and the
// folder listing's, with room to spare.
constexpr std::size_t per_file = 8;
// Standard input, output and error, the library, the shared objects being
// loaded, the odd descriptor of the C library.
constexpr std::size_t kept_aside = 16;

std::size_t limit = 1024;

std::mutex share_lock;
std::condition_variable share_free;
std::size_t shares_held = 0;

std::size_t files_at_once()
{
    const std::size_t rest = limit > kept_aside + walk_handles() + flush_handles()
                                 ? limit - kept_aside - walk_handles() - flush_handles()
                                 : 0;
    return std::max<std::size_t>(1, rest / per_file);
}

}  // namespace

void raise_open_file_limit()
{
    struct rlimit rl {};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return;
    if (rl.rlim_cur < rl.rlim_max) {
        struct rlimit raised = rl;
        raised.rlim_cur = rl.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0)
            rl = raised;
    }
    // RLIM_INFINITY, or more than any run needs: the shares stop growing.
    limit = rl.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20
                                         : static_cast<std::size_t>(std::min<rlim_t>(rl.rlim_cur, rlim_t(1) << 20));
}

std::size_t walk_handles() { return std::clamp<std::size_t>(limit / 8, 2, 64); }

std::size_t flush_handles() { return std::clamp<std::size_t>(limit / 8, 2, 64); }

bool resource_error(int err) { return err == EMFILE || err == ENFILE || err == ENOMEM; }

DescriptorShare::DescriptorShare()
{
    std::unique_lock<std::mutex> hold(share_lock);
    share_free.wait(hold, [] { return shares_held < files_at_once(); });
    ++shares_held;
}

DescriptorShare::~DescriptorShare()
{
    {
        const std::lock_guard<std::mutex> hold(share_lock);
        --shares_held;
    }
    share_free.notify_one();
}

}  // namespace igrp::files
