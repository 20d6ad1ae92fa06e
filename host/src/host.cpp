// SPDX-License-Identifier: MIT
// host.cpp - the Host: its model, handles, ledger, trace and the stack of
// hosts alive.
#include "per_thread.hpp"
#include "state.hpp"

#include "velk/messages.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>

namespace velk {
namespace {

// The hosts alive on this thread, oldest first; the last one is current.
std::vector<Host *> &hosts()
{
#if defined(_WIN32)
    return per_thread<std::vector<Host *>>();
#else
    thread_local std::vector<Host *> stack;
    return stack;
#endif
}

// Serials are unique across threads, so a handle of another thread's host
// is told apart as one this host never issued.
std::atomic<std::uint64_t> next_serial{0};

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

// A key of the host's own: the process's seed, the host's serial (unique
// across threads), the clock and the host's address.
std::uint64_t random_key(std::uint64_t serial, const void *salt)
{
    std::uint64_t key = process_seed() ^ mix(serial);
    key ^= static_cast<std::uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    key ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(salt));
    return mix(key);
}

// Warnings are traced among the other calls of the current host.
void trace_warning(int code, const char *text)
{
    Host *host = Host::current();
    if (!host || !host->state().tracing)
        return;
    try {
        TraceEntry e;
        e.call = "Zel_Msg_Warning";
        e.text = text;
        e.kind = code;
        e.result = 1;
        host->state().trace.push_back(std::move(e));
    } catch (...) {
    }
}

}  // namespace

const char *violation_name(Violation v)
{
    switch (v) {
    case Violation::double_destroy:    return "double destroy";
    case Violation::use_after_destroy: return "use after destroy";
    case Violation::destroy_not_value: return "destroy of a handle that is no value";
    case Violation::foreign_handle:    return "foreign handle";
    case Violation::leaked_value:      return "leaked value";
    case Violation::read_only_write:   return "write to a read-only object";
    }
    return "unknown violation";
}

std::string describe(const LedgerEntry &e)
{
    return e.entry + ": " + e.call + ": " + violation_name(e.kind) + ": " + e.detail;
}

// --- State -------------------------------------------------------------------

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

HandleRef Host::State::classify(const Zel_Obj &h) const
{
    HandleRef ref;
    if (is_invalid_handle(h))
        return ref;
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
    const std::uint64_t id = h.word[3];
    switch (static_cast<HandleKind>(h.word[2])) {
    case HandleKind::object:
        if (id < objects.size()) {
            ref.kind = HandleRef::Kind::object;
            ref.id = id;
            return ref;
        }
        break;
    case HandleKind::value:
        if (id < values.size()) {
            ref.kind = HandleRef::Kind::value;
            ref.id = id;
            return ref;
        }
        break;
    case HandleKind::row:
        if (id < values.size()) {
            ref.kind = HandleRef::Kind::row;
            ref.id = id;
            ref.row = h.word[4];
            return ref;
        }
        break;
    }
    ref.why = "a handle naming nothing this host holds";
    return ref;
}

void Host::State::record(Violation kind, const char *call, std::string detail)
{
    ledger.push_back(LedgerEntry{kind, entry, call, std::move(detail)});
}

std::string Host::State::describe_value(std::size_t id) const
{
    return "value #" + std::to_string(id) + " (" + values[id].origin + ")";
}

std::string Host::State::describe_object(std::size_t id) const
{
    const Value *name = objects[id].attributes.find("name");
    const bool has_name = name && (name->type() == Type::text || name->type() == Type::symbol);
    return "object #" + std::to_string(id) + " \"" + (has_name ? name->as_string() : "") + "\"";
}

Type Host::State::created_type(std::string_view name) const
{
    for (const auto &[defined, type] : definitions)
        if (defined == name)
            return type;
    return Type::text;
}

// --- Host --------------------------------------------------------------------

Host::Host() : state_(std::make_unique<State>())
{
    state_->serial = next_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    state_->key = random_key(state_->serial, this);
    msg::clear();
    msg::set_listener(trace_warning);
    hosts().push_back(this);
}

Host::~Host()
{
    auto &stack = hosts();
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    if (stack.empty())
        msg::set_listener(nullptr);
}

Host *Host::current()
{
    const auto &stack = hosts();
    return stack.empty() ? nullptr : stack.back();
}

ObjectId Host::add_object(std::string name, std::string model)
{
    Object object;
    object.attributes.set("name", Value::text(std::move(name)));
    object.attributes.set("model", Value::text(std::move(model)));
    state_->objects.push_back(std::move(object));
    return state_->objects.size() - 1;
}

std::size_t Host::object_count() const { return state_->objects.size(); }

std::optional<ObjectId> Host::find_object(std::string_view name) const
{
    for (std::size_t id = 0; id < state_->objects.size(); ++id) {
        const Value *v = state_->objects[id].attributes.find("name");
        if (v && (v->type() == Type::text || v->type() == Type::symbol) &&
            v->as_string() == name)
            return id;
    }
    return std::nullopt;
}

Row &Host::attributes(ObjectId id) { return state_->objects.at(id).attributes; }

const Row &Host::attributes(ObjectId id) const { return state_->objects.at(id).attributes; }

namespace {

std::string text_attribute(const Row &row, std::string_view name)
{
    const Value *v = row.find(name);
    if (v && (v->type() == Type::text || v->type() == Type::symbol))
        return v->as_string();
    return "";
}

}  // namespace

std::string Host::name(ObjectId id) const { return text_attribute(attributes(id), "name"); }

std::string Host::model(ObjectId id) const { return text_attribute(attributes(id), "model"); }

namespace {

Value *value_at(Host::State &s, ObjectId id, std::string_view path)
{
    if (id >= s.objects.size())
        return nullptr;
    const Found f = resolve(&s.objects[id].attributes, nullptr, path, Resolve::exists);
    return f.kind == Found::Kind::value ? f.value : nullptr;
}

}  // namespace

const Value *Host::lookup(ObjectId id, std::string_view path) const
{
    return value_at(*state_, id, path);
}

Value *Host::find(ObjectId id, std::string_view path) { return value_at(*state_, id, path); }

void Host::set_read_only(ObjectId id, bool on) { state_->objects.at(id).read_only = on; }

bool Host::read_only(ObjectId id) const { return state_->objects.at(id).read_only; }

void Host::define_attribute(std::string name, Type created_as)
{
    for (auto &[defined, type] : state_->definitions)
        if (defined == name) {
            type = created_as;
            return;
        }
    state_->definitions.emplace_back(std::move(name), created_as);
}

std::optional<Type> Host::defined_type(std::string_view name) const
{
    for (const auto &[defined, type] : state_->definitions)
        if (defined == name)
            return type;
    return std::nullopt;
}

Zel_Obj Host::handle(ObjectId id) const
{
    if (id >= state_->objects.size())
        throw std::out_of_range("velk::Host::handle: no object #" + std::to_string(id));
    return state_->make_handle(HandleKind::object, id, 0);
}

void Host::begin_call(std::string entry) { state_->entry = std::move(entry); }

void Host::end_call()
{
    State &s = *state_;
    // Only a leak costs a scan: a conversion that released all it read
    // ends here at once, however many values the host ever issued.
    for (std::size_t id = 0; s.live > 0 && id < s.values.size(); ++id) {
        if (!s.values[id].alive())
            continue;
        s.record(Violation::leaked_value, "Zel_Obj_Attr_Get",
                 s.describe_value(id) + " was never destroyed");
        s.values[id].table.reset();
        --s.live;
    }
    s.entry.clear();
}

int Host::convert(std::string entry, ConvertFn fn, ObjectId target, ObjectId source)
{
    const Zel_Obj t = handle(target);
    const Zel_Obj s = handle(source);
    const bool guard = source != target;
    const bool was_read_only = read_only(source);
    begin_call(std::move(entry));
    if (guard)
        set_read_only(source, true);
    const int result = fn(t, s);
    if (guard)
        set_read_only(source, was_read_only);
    end_call();
    return result;
}

std::size_t Host::live_values() const { return state_->live; }

const std::vector<LedgerEntry> &Host::ledger() const { return state_->ledger; }

void Host::clear_ledger() { state_->ledger.clear(); }

void Host::set_tracing(bool on) { state_->tracing = on; }

const std::vector<TraceEntry> &Host::trace() const { return state_->trace; }

void Host::clear_trace() { state_->trace.clear(); }

const std::vector<std::string> &Host::warnings() const { return msg::warnings(); }

void Host::clear_warnings() { msg::clear(); }

}  // namespace velk
