// SPDX-License-Identifier: MIT
// run_process.hpp - runs a program with its output captured, for the
// tool's tests.
#ifndef IGRP_TESTS_RUN_PROCESS_HPP
#define IGRP_TESTS_RUN_PROCESS_HPP

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace tooltest {

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text, without their line ends.
inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        v.push_back(line);
    return v;
}

// Runs argv[0] with argv, standard input from /dev/null and both outputs
// captured through files in scratch_dir.
inline Outcome run(const std::vector<std::string> &argv, const std::string &scratch_dir)
{
    const std::string out_path = scratch_dir + "/.stdout";
    const std::string err_path = scratch_dir + "/.stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    Outcome o;
    pid_t pid;
    if (posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        o.err = "cannot start " + argv[0];
        return o;
    }
    posix_spawn_file_actions_destroy(&fa);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0)
        if (errno != EINTR)
            break;
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    o.out = slurp(out_path);
    o.err = slurp(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    return o;
}

}  // namespace tooltest

#endif  // IGRP_TESTS_RUN_PROCESS_HPP
