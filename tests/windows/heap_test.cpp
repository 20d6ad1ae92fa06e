// SPDX-License-Identifier: MIT
// heap_test.cpp - no entry point of the DLL allocates.  On Windows a program
// cannot replace the allocator the DLL calls by defining malloc itself; the
// DLL reaches the C runtime's malloc, calloc, realloc and free only through
// its import address table, so this test points those slots at counting
// forwarders.  Everything in the DLL goes through them: its own code and
// the C formatter linked into it.  What the host DLLs allocate for their
// own work goes through their own tables and is not counted.
//
// What the C runtime allocates inside one of its own functions (strdup,
// say) does not pass through the DLL's table, so this count cannot see it,
// where the Linux check (tests/abi/heap_test.cpp) would.  windows.dll_file
// closes that gap: it limits the DLL's imports to the toolchain's list and
// the library's own code to the host functions and the formatter, so a
// call to strdup fails there.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int in_library = 0;    // inside a call into the library
long allocations = 0;  // allocations through the DLL's imports while in_library

using MallocFn = void *(__cdecl *)(size_t);
using CallocFn = void *(__cdecl *)(size_t, size_t);
using ReallocFn = void *(__cdecl *)(void *, size_t);
MallocFn real_malloc = nullptr;
CallocFn real_calloc = nullptr;
ReallocFn real_realloc = nullptr;

void counted()
{
    if (in_library > 0)
        ++allocations;
}

void *__cdecl counting_malloc(size_t n)
{
    counted();
    return real_malloc(n);
}
void *__cdecl counting_calloc(size_t n, size_t size)
{
    counted();
    return real_calloc(n, size);
}
void *__cdecl counting_realloc(void *p, size_t n)
{
    counted();
    return real_realloc(p, n);
}

// The slot of module's import address table through which it calls
// function of dll, or nullptr when it does not import it.
void **import_slot(HMODULE module, const char *dll, const char *function)
{
    auto *base = reinterpret_cast<unsigned char *>(module);
    auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
    auto *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0)
        return nullptr;
    for (auto *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress); imp->Name;
         ++imp) {
        if (_stricmp(reinterpret_cast<const char *>(base + imp->Name), dll) != 0)
            continue;
        auto *names = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->OriginalFirstThunk);
        auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            auto *by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) == 0)
                return reinterpret_cast<void **>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void *replace(void **slot, void *with)
{
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    void *was = *slot;
    *slot = with;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return was;
}

HMODULE library_module()
{
    return GetModuleHandleA(IGRP_LIBRARY_FILE);
}

// Points the DLL's allocator imports at the counters, once; every one it
// imports must be found and replaced.
bool install_counters()
{
    static const bool installed = [] {
        if (!igrp_abi::conversion_library().loaded() || !library_module())
            return false;
        struct {
            const char *name;
            void *counter;
            void **real;
        } hooks[] = {
            {"malloc", reinterpret_cast<void *>(counting_malloc), reinterpret_cast<void **>(&real_malloc)},
            {"calloc", reinterpret_cast<void *>(counting_calloc), reinterpret_cast<void **>(&real_calloc)},
            {"realloc", reinterpret_cast<void *>(counting_realloc), reinterpret_cast<void **>(&real_realloc)},
        };
        for (auto &h : hooks) {
            void **slot = import_slot(library_module(), "msvcrt.dll", h.name);
            if (slot)
                *h.real = replace(slot, h.counter);
            else
                *h.real = reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("msvcrt.dll"), h.name));
        }
        return real_malloc && real_calloc && real_realloc;
    }();
    return installed;
}

void enter_library() { ++in_library; }
void leave_library() { --in_library; }

// The counters see a call the DLL makes through its malloc slot, inside the
// window only, and nothing the host allocates there (a table copy).
TEST(HeapCount, CountsAllocationsThroughTheLibrarysImportsInTheWindowOnly)
{
    ASSERT_TRUE(install_counters()) << igrp_abi::conversion_library().error();
    void **slot = import_slot(library_module(), "msvcrt.dll", "malloc");
    ASSERT_NE(slot, nullptr) << "the DLL imports no malloc: the check would see nothing";
    auto through_slot = reinterpret_cast<MallocFn>(*slot);

    velk::Host host;
    velk::ObjectId r = host.add_object("r1", "igrp_router");
    host.attributes(r).set("T", velk::Value::table(velk::Table().add(velk::Row())));
    allocations = 0;
    std::free(through_slot(24));  // outside the window
    enter_library();
    std::free(through_slot(24));
    Zel_Obj t = Zel_Obj_Invalid_Get();
    Zel_Obj_Attr_Get(host.handle(r), "T", &t);  // the host's allocation, through velkobj.dll's table
    Zel_Obj_Destroy(t);
    leave_library();
    EXPECT_EQ(allocations, 1);
}

class NoHeap : public ::testing::TestWithParam<igrp_abi::EntryCase> {};

TEST_P(NoHeap, EntryPointAllocatesNothing)
{
    const char *entry = GetParam().entry;
    const igrp_abi::Fixture &fixture = GetParam().fixture;
    const igrp_abi::Library &lib = igrp_abi::conversion_library();
    ASSERT_TRUE(install_counters()) << lib.error();
    ASSERT_NE(lib.symbol(entry), nullptr) << entry << " is not exported";
    igrp_abi::set_call_hooks({enter_library, leave_library});
    allocations = 0;
    std::string failed = igrp_abi::check_entry_point(lib, entry, fixture.make);
    long made = allocations;
    igrp_abi::set_call_hooks({});
    EXPECT_EQ(failed, "");
    EXPECT_EQ(made, 0) << entry << " allocated " << made << " time(s) on " << fixture.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NoHeap, ::testing::ValuesIn(igrp_abi::entry_cases()),
                         igrp_abi::EntryCase::Name());

}  // namespace
