// SPDX-License-Identifier: MIT
// spawn.cpp - running a program as its own process (see spawn.hpp).
#include "spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a child with posix_spawn, its output redirected by file actions, and blocks in wait4,
// which yields the exit status and that child's own resource usage together.
extern char **environ;

namespace bench {

int run_quietly(const std::vector<std::string> &args, double *peak_bytes, const char *output)
{
    // These pointers borrow the strings in args, which must stay unchanged until the spawn; the
    // const_cast only satisfies posix_spawn's signature.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output ? output : "/dev/null",
                                     output ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // argv[0] must be a path, since posix_spawn does not search PATH; failure comes back as a
    // nonzero error number.
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    struct rusage usage {};
    // A child killed by a signal ends here too, leaving *peak_bytes unset.
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status))
        return -1;
    // Linux gives ru_maxrss in units of 1024 bytes: 2048 becomes 2097152.
    if (peak_bytes)
        *peak_bytes = static_cast<double>(usage.ru_maxrss) * 1024.0;
    return WEXITSTATUS(status);
}

}  // namespace bench
