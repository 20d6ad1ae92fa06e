// SPDX-License-Identifier: MIT
// library_file.cpp - the converter's default library and loaded files.
#include "library_file.hpp"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace igrp::library_file {

namespace {

// Chooses the converter's default library from where its executable lies, and finds the file
// behind a dlopen handle. An installed library's path and a handle's file go through realpath and
// stay as they were if that fails; build_library is returned as given.
bool same_file(const std::string &a, const std::string &b)
{
    struct stat sa, sb;
    // Device and inode decide, so differently spelled or linked paths match; a failed stat counts
    // as different.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string resolved(const std::string &path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) ? std::string(real) : path;
}

}  // namespace

std::string default_library(const std::string &exe, const std::string &installed,
                            const std::string &build_tool, const std::string &build_library)
{
    if (!build_tool.empty() && same_file(exe, build_tool))
        return build_library;
    const std::string::size_type slash = exe.rfind('/');
    // The slash is kept: "/opt/bin/tool" gives "/opt/bin/", ready for installed to be appended.
    const std::string dir = slash == std::string::npos ? "" : exe.substr(0, slash + 1);
    return resolved(dir + installed);
}

std::string running_program()
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminating null, so n sets the length.
    return n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
}

std::string loaded_file(void *handle)
{
    struct link_map *map = nullptr;
    // The main program's own link map has an empty name, which also gives "".
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name ||
        !*map->l_name)
        return "";
    return resolved(map->l_name);
}

}  // namespace igrp::library_file
