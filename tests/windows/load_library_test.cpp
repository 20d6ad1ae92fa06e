// SPDX-License-Identifier: MIT
// load_library_test.cpp - the DLL as a Windows host sees it: loaded with
// LoadLibraryA by its file name (found in the folder of the program that
// loads it), its entry points found with GetProcAddress by name, and its
// host functions bound to the velkobj.dll and velkmsg.dll that the host
// has loaded.  This program does not link the library.
#include "velk/host.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> split(const std::string &list)
{
    std::set<std::string> names;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty())
            names.insert(name);
    return names;
}

struct Library {
    Library() : module(LoadLibraryA(IGRP_LIBRARY_FILE)), error(module ? 0 : GetLastError()) {}
    ~Library()
    {
        if (module)
            FreeLibrary(module);
    }
    HMODULE module;
    DWORD error;
};

TEST(LoadByName, FindsEveryEntryPointByNameAndNothingInternal)
{
    velk::Host host;
    Library lib;
    ASSERT_NE(lib.module, nullptr) << "LoadLibraryA(" IGRP_LIBRARY_FILE "): error " << lib.error;
    for (const std::string &name : split(IGRP_EXPORT_NAMES))
        EXPECT_NE(GetProcAddress(lib.module, name.c_str()), nullptr) << name;
    EXPECT_EQ(GetProcAddress(lib.module, "igrp_redist_route_map_convert"), nullptr)
        << "the per-process helper is internal";
    EXPECT_EQ(GetProcAddress(lib.module, "Zel_Obj_Attr_Get"), nullptr)
        << "the host functions are imported, not defined";
}

// The entry point found by name runs against the host that this program
// created: the library's imports are bound to the velkobj.dll and
// velkmsg.dll already loaded here, not to copies of their own.
TEST(LoadByName, EntryPointFoundByNameConvertsThroughTheLoadedHost)
{
    velk::Host host;
    Library lib;
    ASSERT_NE(lib.module, nullptr) << "error " << lib.error;
    EXPECT_NE(GetModuleHandleA("velkobj.dll"), nullptr);
    EXPECT_NE(GetModuleHandleA("velkmsg.dll"), nullptr);
    auto fn = reinterpret_cast<velk::ConvertFn>(
        reinterpret_cast<void *>(GetProcAddress(lib.module, "igrp_params_convert_70_to_80")));
    ASSERT_NE(fn, nullptr);

    velk::ObjectId r = host.add_object("r1", "igrp_router");
    EXPECT_EQ(host.convert("igrp_params_convert_70_to_80", fn, r, r), 1);
    // A router without IGRP attributes: one warning through velkmsg.dll.
    ASSERT_EQ(host.warnings().size(), 1u);
    EXPECT_EQ(host.warnings()[0], "Object (r1, igrp_router) no longer has IGRP attributes.");
    EXPECT_TRUE(host.ledger().empty());
}

}  // namespace
