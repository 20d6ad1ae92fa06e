// SPDX-License-Identifier: MIT
// pty_process.hpp - runs a program on a new pseudo terminal, for the
// tool's colour, escaping and layout tests.
#ifndef IGRP_TESTS_PTY_PROCESS_HPP
#define IGRP_TESTS_PTY_PROCESS_HPP

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

// Runs program with args, standard output and standard error on a new
// pseudo terminal, the environment changed as env says (a null value
// unsets); with fd_to_file 1 or 2, that stream goes to file instead.
// Returns the exit status and what the terminal received, "\r\n" as "\n".
inline std::pair<int, std::string> on_terminal(const std::string &program, const std::vector<std::string> &args,
                                               const std::vector<std::pair<const char *, const char *>> &env,
                                               int fd_to_file = -1, const std::string &file = "")
{
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return {-1, "forkpty failed"};
    if (pid == 0) {
        for (const auto &[name, value] : env)
            value ? setenv(name, value, 1) : unsetenv(name);
        if (fd_to_file >= 0) {
            const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || dup2(fd, fd_to_file) < 0)
                _exit(126);
        }
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n > 0)
            seen.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO: the child's side is closed
    }
    close(master);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    std::string out;
    for (std::size_t i = 0; i < seen.size(); ++i)
        if (!(seen[i] == '\r' && i + 1 < seen.size() && seen[i + 1] == '\n'))
            out += seen[i];
    return {WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws), out};
}

}  // namespace tooltest

#endif  // IGRP_TESTS_PTY_PROCESS_HPP
