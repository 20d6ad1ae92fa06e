// SPDX-License-Identifier: MIT
// library.cpp - loading the conversion library by file name.
#include "library.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <sstream>

namespace igrp_abi {

// The harness chooses the call by name: the igrp_ prefix means an int-returning conversion, while
// the other two are matched in full, so a new name may need a branch in entry_call().
const char *const entry_point_names[5] = {
    "igrp_parameters_11_5_to_12_0_convert",
    "igrp_params_convert_70_to_80",
    "igrp_redist_ospf_process_tag_convert",
    "ip_protocol_ospf_process_tag_convert",
    "ip_protocol_zel_handles_destroy",
};

#if defined(_WIN32)
// A Windows host loads the DLL by file name and finds the entry points by
// name in its export table.
Library::Library(const char *file) : handle_(LoadLibraryA(file))
{
    if (!handle_)
        error_ = std::string("LoadLibraryA(") + file + ") failed, error " +
                 std::to_string(GetLastError());
}

Library::~Library()
{
    if (handle_)
        FreeLibrary(static_cast<HMODULE>(handle_));
}

void *Library::symbol(const std::string &name) const
{
    return handle_ ? reinterpret_cast<void *>(
                         GetProcAddress(static_cast<HMODULE>(handle_), name.c_str()))
                   : nullptr;
}
#else
// RTLD_NOW makes an unresolved function fail the load here instead of during a check; RTLD_LOCAL
// keeps same-named exports of two loaded libraries apart.
Library::Library(const char *file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_)
        error_ = dlerror();
}

Library::~Library()
{
    if (handle_)
        dlclose(handle_);
}

void *Library::symbol(const std::string &name) const
{
    // Null covers both a failed load and an absent name, so callers test loaded() first to tell
    // them apart.
    return handle_ ? dlsym(handle_, name.c_str()) : nullptr;
}
#endif

const Library &conversion_library()
{
    // Loaded on the first call and kept until exit; a failed load is kept too, not retried.
    static const Library lib(IGRP_LIBRARY_FILE);
    return lib;
}

std::set<std::string> export_names()
{
    std::set<std::string> names;
    std::istringstream in(IGRP_EXPORT_NAMES);
    // Empty pieces are dropped and repeats merge: "b,,a,b" gives {a, b}.
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            names.insert(name);
    return names;
}

}  // namespace igrp_abi
