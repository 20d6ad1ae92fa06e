// SPDX-License-Identifier: MIT
// handles.cpp - handle encoding: a host's key, the handles it issues and
// the check that tells them from bytes it never issued.
#include "state.hpp"

#include <cassert>
#include <chrono>
#include <random>

namespace velk {
namespace {

std::uint64_t mix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Entropy from the system, drawn once per process: a std::random_device
// is costly to open (about 5 us on a virtual machine, where asking the
// processor what it has traps), and hosts are made by the thousand, one a
// file, by the converter.
std::uint64_t process_seed()
{
    static const std::uint64_t seed = [] {
        std::uint64_t s = 0;
        try {
            std::random_device rd;
            s = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        } catch (...) {
            // No entropy source: the clock, the serial and the address still
            // differ per host.
        }
        return s;
    }();
    return seed;
}

// Every word equal; the check word first, which differs between any two
// handles issued, so that a miss costs one comparison.
bool same_bytes(const Zel_Obj &a, const Zel_Obj &b)
{
    if (a.word[7] != b.word[7])
        return false;
    for (int i = 6; i >= 0; --i)
        if (a.word[i] != b.word[i])
            return false;
    return true;
}

}  // namespace

std::uint64_t random_key(std::uint64_t serial, const void *salt)
{
    std::uint64_t key = process_seed() ^ mix(serial);
    key ^= static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    key ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(salt));
    return mix(key);
}

std::uint64_t Host::State::check_of(const Zel_Obj &h) const
{
    std::uint64_t acc = key;
    for (int i = 0; i < 7; ++i)
        acc = mix(acc ^ h.word[i]);
    return acc;
}

Zel_Obj Host::State::make_handle(HandleKind kind, std::uint64_t id, std::uint64_t row) const
{
    Zel_Obj h{};
    h.word[0] = handle_magic;
    h.word[1] = serial;
    h.word[2] = static_cast<std::uint64_t>(kind);
    h.word[3] = id;
    h.word[4] = row;
    h.word[7] = check_of(h);
    return h;
}

void Host::State::remember(const Zel_Obj &h, const HandleRef &ref) const
{
    Classified &kept = classified[next_classified];
    next_classified ^= 1;
    kept.bytes = h;
    kept.ref = ref;
}

HandleRef Host::State::classify(const Zel_Obj &h) const
{
    HandleRef ref;
    if (is_invalid_handle(h))
        return ref;
    for (const Classified &c : classified)
        if (c.ref.kind != HandleRef::Kind::invalid && same_bytes(c.bytes, h))
            return c.ref;
    ref.kind = HandleRef::Kind::foreign;
    if (h.word[0] != handle_magic) {
        ref.why = "bytes that are no handle (uninitialised or made by hand)";
        return ref;
    }
    if (h.word[1] != serial) {
        ref.why = "a handle issued by another host";
        return ref;
    }
    if (h.word[7] != check_of(h)) {
        ref.why = "handle bytes altered or made by hand";
        return ref;
    }
    // The check word is right, so make_handle made these bytes: the kind
    // is one of the three and the id that of an object or a value slot of
    // this host, whose lists only grow.  Any other kind or id would need a
    // check word forged without the key.
    switch (static_cast<HandleKind>(h.word[2])) {
    case HandleKind::object:
        ref.kind = HandleRef::Kind::object;
        break;
    case HandleKind::value:
        ref.kind = HandleRef::Kind::value;
        break;
    case HandleKind::row:
        ref.kind = HandleRef::Kind::row;
        ref.row = h.word[4];
        break;
    }
    ref.id = h.word[3];
    assert(ref.kind != HandleRef::Kind::foreign && "a checked handle has a kind");
    assert(ref.id < (ref.kind == HandleRef::Kind::object ? objects.size() : values.size()) &&
           "a checked handle names what this host holds");
    remember(h, ref);
    return ref;
}

}  // namespace velk
