// SPDX-License-Identifier: MIT
// per_thread.hpp - on Windows, one object of type T per thread, made on
// first use and destroyed when the thread ends.  Not installed.
//
// Elsewhere the host uses a function-local thread_local.  In a MinGW-w64 DLL a
// thread_local object with a destructor is not safe: GCC keeps it in
// emulated TLS, whose storage is released at thread exit apart from the
// destructor registered for the object, so the destructor can run on
// released storage (a crash) or a process exit can wait forever in the
// DLL's detach.  There the object lives on the heap behind a fiber-local
// storage slot, whose callback destroys it when the thread ends.  The slot
// is freed when the DLL is unloaded (FreeLibrary of a plugin host) or the
// process ends, which destroys every thread's object while the callback's
// code is still there: a slot left behind would have Windows call into the
// unloaded DLL when a thread ends.
#ifndef VELK_SRC_PER_THREAD_HPP
#define VELK_SRC_PER_THREAD_HPP

#if defined(_WIN32)
#include <windows.h>

#include <new>

namespace velk {

template <class T>
void WINAPI destroy_per_thread(void *object)
{
    delete static_cast<T *>(object);
}

// The slot of one type T, allocated on first use and freed with the DLL's
// static objects.
template <class T>
struct PerThreadSlot {
    DWORD index = FlsAlloc(destroy_per_thread<T>);
    PerThreadSlot() = default;
    PerThreadSlot(const PerThreadSlot &) = delete;
    PerThreadSlot &operator=(const PerThreadSlot &) = delete;
    ~PerThreadSlot()
    {
        if (index != FLS_OUT_OF_INDEXES)
            FlsFree(index);
    }
};

// Throws std::bad_alloc when the object or the slot cannot be had.
template <class T>
T &per_thread()
{
    static const PerThreadSlot<T> slot_of_t;
    const DWORD slot = slot_of_t.index;
    if (slot == FLS_OUT_OF_INDEXES)
        throw std::bad_alloc();
    T *object = static_cast<T *>(FlsGetValue(slot));
    if (!object) {
        object = new T();
        if (!FlsSetValue(slot, object)) {
            delete object;
            throw std::bad_alloc();
        }
    }
    return *object;
}

}  // namespace velk

#endif  // _WIN32
#endif  // VELK_SRC_PER_THREAD_HPP
