// SPDX-License-Identifier: MIT
// library.hpp - the conversion library loaded as a host loads it: by file
// name, its entry points found by name (dlopen, or LoadLibraryA on
// Windows).  The one loader of the C++ tests and the fuzzer; it needs
// neither the in-memory host nor GoogleTest.  (own_host.c, a host in plain
// C that the package test also builds, keeps its own dlopen.)
#ifndef IGRP_ABI_LIBRARY_HPP
#define IGRP_ABI_LIBRARY_HPP

#include <set>
#include <string>

namespace igrp_abi {

// The five entry points, as the host looks them up.
extern const char *const entry_point_names[5];

class Library {
public:
    explicit Library(const char *file);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    const std::string &error() const { return error_; }
    void *symbol(const std::string &name) const;

private:
    void *handle_;
    std::string error_;
};

// The library of this build (IGRP_LIBRARY_FILE), loaded once.
const Library &conversion_library();

// The names the build exports from it (IGRP_EXPORT_NAMES, the build's one
// list of entry points).
std::set<std::string> export_names();

}  // namespace igrp_abi

#endif  // IGRP_ABI_LIBRARY_HPP
