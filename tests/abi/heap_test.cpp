// SPDX-License-Identifier: MIT
// heap_test.cpp - no entry point allocates: every allocation made while the
// library runs, outside the host's own functions, is counted, and each entry
// point on each hand-built model must make none.
//
// This executable counts allocations itself.  It defines malloc, calloc,
// realloc and the replaceable operator new (forwarding to the C library),
// or, in a sanitizer build whose runtime owns the allocator, installs the
// runtime's allocation hook instead.  It also defines every host function,
// forwarding to the host's, so that what the host allocates for its own
// work (copies of tables, traces) is left out of the count.
#include "fixtures.hpp"
#include "harness.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#define IGRP_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define IGRP_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

int in_library = 0;     // inside a call into the library
int in_host = 0;        // inside a host function called from anywhere
long allocations = 0;   // counted while in_library and not in_host

void counted()
{
    if (in_library > 0 && in_host == 0)
        ++allocations;
}

}  // namespace

// --- the allocator ---------------------------------------------------------

#ifdef IGRP_SANITIZER_ALLOCATOR

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));

namespace {
void on_malloc(const volatile void *, size_t) { counted(); }
void on_free(const volatile void *) {}
const int hooks_installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
}  // namespace

#else

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);

void *malloc(size_t size) noexcept
{
    counted();
    return __libc_malloc(size);
}

void *calloc(size_t n, size_t size) noexcept
{
    counted();
    return __libc_calloc(n, size);
}

void *realloc(void *p, size_t size) noexcept
{
    counted();
    return __libc_realloc(p, size);
}
}

namespace {
void *allocate(std::size_t size, std::size_t alignment = 0)
{
    counted();
    void *p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                    : __libc_malloc(size ? size : 1);
    return p;
}

void *allocate_or_throw(std::size_t size, std::size_t alignment = 0)
{
    void *p = allocate(size, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}
}  // namespace

void *operator new(std::size_t size) { return allocate_or_throw(size); }
void *operator new[](std::size_t size) { return allocate_or_throw(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size); }
void *operator new(std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void *operator new[](std::size_t size, std::align_val_t a) { return allocate_or_throw(size, std::size_t(a)); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { std::free(p); }

#endif

// --- the host functions, bracketed -----------------------------------------

namespace {

template <class Fn>
Fn next(const char *name)
{
    void *p = dlsym(RTLD_NEXT, name);
    if (!p)
        std::abort();
    return reinterpret_cast<Fn>(p);
}

struct InHost {
    InHost() { ++in_host; }
    ~InHost() { --in_host; }
};

}  // namespace

// Each looks the host's function up on its first call, inside the host's
// window, so the lookup is not counted either.
#define IGRP_HOST_FUNCTION(ret, name, params, args)                 \
    extern "C" ret name params                                      \
    {                                                               \
        InHost in_host_window;                                      \
        static const auto real = next<ret(*) params>(#name);        \
        return real args;                                           \
    }

IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Exists, (Zel_Obj o, const char *n), (o, n))
IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Get, (Zel_Obj o, const char *p, void *out), (o, p, out))
IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Set, (Zel_Obj o, const char *p, const void *v), (o, p, v))
IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Set_From_Obj_Attr,
                   (Zel_Obj t, const char *tp, Zel_Obj s, const char *sp), (t, tp, s, sp))
IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Symbol_Get, (Zel_Obj o, const char *n, char *t), (o, n, t))
IGRP_HOST_FUNCTION(int, Zel_Obj_Attr_Symbol_Set, (Zel_Obj o, const char *n, const char *s), (o, n, s))
IGRP_HOST_FUNCTION(void, Zel_Obj_Destroy, (Zel_Obj o), (o))
IGRP_HOST_FUNCTION(int, Zel_Obj_Invalid, (Zel_Obj o), (o))
IGRP_HOST_FUNCTION(Zel_Obj, Zel_Obj_Invalid_Get, (void), ())
IGRP_HOST_FUNCTION(int, Zel_Topo_Child_Count_Get, (Zel_Obj o, int k), (o, k))
IGRP_HOST_FUNCTION(Zel_Obj, Zel_Topo_Child_Get, (Zel_Obj o, int k, int i), (o, k, i))
IGRP_HOST_FUNCTION(int, Zel_Msg_Warning, (int c, const char *t, const char *d, const char *h), (c, t, d, h))

#undef IGRP_HOST_FUNCTION

namespace {

void enter_library() { ++in_library; }
void leave_library() { --in_library; }

// The count sees what is allocated inside the window and nothing that a
// host function allocates there.
TEST(HeapCount, CountsAllocationsInTheLibraryWindowOnly)
{
    velk::Host host;
    velk::ObjectId r = host.add_object("r1", "igrp_router");
    host.attributes(r).set("T", velk::Value::table(velk::Table().add(velk::Row())));
    allocations = 0;
    enter_library();
    void *volatile p = std::malloc(24);
    std::free(p);
    int *volatile q = new int(3);
    delete q;
    Zel_Obj t = Zel_Obj_Invalid_Get();
    Zel_Obj_Attr_Get(host.handle(r), "T", &t);  // copies the table: the host's allocation
    Zel_Obj_Destroy(t);
    leave_library();
    EXPECT_EQ(allocations, 2);
    (void)p;
    (void)q;
}

class NoHeap : public ::testing::TestWithParam<igrp_abi::EntryCase> {};

TEST_P(NoHeap, EntryPointAllocatesNothing)
{
    const char *entry = GetParam().entry;
    const igrp_abi::Fixture &fixture = GetParam().fixture;
    igrp_abi::set_call_hooks({enter_library, leave_library});
    allocations = 0;
    std::string failed = igrp_abi::check_entry_point(igrp_abi::conversion_library(), entry, fixture.make);
    long made = allocations;
    igrp_abi::set_call_hooks({});
    EXPECT_EQ(failed, "");
    EXPECT_EQ(made, 0) << entry << " allocated " << made << " time(s) on " << fixture.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, NoHeap, ::testing::ValuesIn(igrp_abi::entry_cases()),
                         igrp_abi::EntryCase::Name());

}  // namespace
