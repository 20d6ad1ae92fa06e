// SPDX-License-Identifier: MIT
// host.cpp - the Host: its model, ledger, trace and warnings, and the
// stack of hosts alive (handles: handles.cpp).
#include "per_thread.hpp"
#include "state.hpp"

#include "velk/messages.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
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

// The receiver of the warnings sent on a thread with a host: the current
// host keeps each one, and traces it among its other calls.
bool receive_warning(int code, const char *text)
{
    Host *host = Host::current();
    // With no host on the calling thread the warning is refused by returning false, and nothing is
    // stored.
    if (!host)
        return false;
    Host::State &s = host->state();
    try {
        // The text is stored before tracing is looked at, so a warning is kept even when tracing
        // is off or its trace entry cannot be made.
        s.warnings.emplace_back(text);
    } catch (...) {
        return false;  // out of memory: the warning is lost, the caller goes on
    }
    if (!s.tracing)
        return true;
    try {
        TraceEntry e;
        e.call = "Zel_Msg_Warning";
        e.text = text;
        e.kind = code;
        e.result = 1;
        s.trace.push_back(std::move(e));
    } catch (...) {
    }
    // A trace entry that failed to allocate is dropped, yet the result is still true because the
    // warning itself was stored above.
    return true;
}

}  // namespace

// Gives a pointer into the row, not a copy, so it must not outlive the value it points at. Null
// means that the attribute is missing or holds neither a text nor a symbol; an empty text still
// gives a non-null pointer.
const Text *text_attribute(const Row &row, std::string_view name)
{
    const Value *v = row.find(name);
    return v && (v->type() == Type::text || v->type() == Type::symbol) ? &v->as_string() : nullptr;
}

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

void Host::State::record(Violation kind, const char *call, std::string detail)
{
    // The entry name is the one begin_call stored, so a violation recorded inside a conversion
    // names the conversion that caused it.
    ledger.push_back(LedgerEntry{kind, entry, call, std::move(detail)});
}

std::string Host::State::describe_value(std::size_t id) const
{
    // The id indexes the list unchecked; callers must pass that of an existing value slot.
    return "value #" + std::to_string(id) + " (" + values[id].origin + ")";
}

std::string Host::State::describe_object(std::size_t id) const
{
    const Text *name = text_attribute(objects[id].attributes, "name");
    return "object #" + std::to_string(id) + " \"" + (name ? name->str() : "") + "\"";
}

// A linear scan in which the first match decides. define_attribute keeps one entry per name, so
// the order of definitions does not matter.
std::optional<Type> Host::State::defined_type(std::string_view name) const
{
    for (const auto &[defined, type] : definitions)
        if (defined == name)
            return type;
    return std::nullopt;
}

// --- Host --------------------------------------------------------------------

Host::Host() : state_(std::make_unique<State>())
{
    // Serials start at 1. Relaxed order is enough, since the counter has to give distinct numbers
    // and orders no other memory. The serial must be set before the key, which is derived from it.
    state_->serial = next_serial.fetch_add(1, std::memory_order_relaxed) + 1;
    state_->key = random_key(state_->serial, this);
    hosts().push_back(this);
    msg::set_receiver(receive_warning);
}

Host::~Host()
{
    auto &stack = hosts();
    // The host is removed wherever it stands, so hosts need not die in reverse order: with A, B
    // and C alive, destroying B leaves A and C, and C stays current.
    stack.erase(std::remove(stack.begin(), stack.end(), this), stack.end());
    if (stack.empty())
        msg::set_receiver(nullptr);
}

Host *Host::current()
{
    const auto &stack = hosts();
    return stack.empty() ? nullptr : stack.back();
}

static_assert(sizeof(Object) == sizeof(Row), "an object takes no more room than its row");

ObjectId Host::add_object(std::string name, std::string model)
{
    // A text is copied out of its std::string; an empty one (a reader's,
    // which fills them in as it comes to them) is the empty value as it
    // is.
    Object object;
    Row &row = object.attributes;
    row.reserve(2);
    row.append("name", name.empty() ? Value() : Value::text(name));
    row.append("model", model.empty() ? Value() : Value::text(model));
    state_->objects.push_back(std::move(object));
    return state_->objects.size() - 1;
}

std::size_t Host::object_count() const { return state_->objects.size(); }

std::optional<ObjectId> Host::find_object(std::string_view name) const
{
    for (std::size_t id = 0; id < state_->objects.size(); ++id) {
        const Text *text = text_attribute(state_->objects[id].attributes, "name");
        if (text && *text == name)
            return id;
    }
    return std::nullopt;
}

// The two ways into the model that may change it: what the Zel_
// functions remember of the paths they resolved is forgotten (an object
// added moves the objects, never the tables the paths went into), and a
// table lent to the model is copied back to its handle first.
Row &Host::attributes(ObjectId id)
{
    state_->take_back_lent();
    state_->forget_paths();
    return state_->objects.at(id).attributes;
}

const Row &Host::attributes(ObjectId id) const { return state_->objects.at(id).attributes; }

std::string Host::name(ObjectId id) const
{
    const Text *text = text_attribute(attributes(id), "name");
    return text ? text->str() : "";
}

std::string Host::model(ObjectId id) const
{
    const Text *text = text_attribute(attributes(id), "model");
    return text ? text->str() : "";
}

namespace {

Value *value_at(Host::State &s, ObjectId id, std::string_view path)
{
    // An unknown id gives null here, whereas attributes() throws through at().
    if (id >= s.objects.size())
        return nullptr;
    const Found f = resolve(&s.objects[id].attributes, nullptr, path, Resolve::exists);
    return f.kind == Found::Kind::value ? f.value : nullptr;
}

}  // namespace

const Value *Host::lookup(ObjectId id, std::string_view path) const
{
    // The constness of the Host does not reach through the state pointer, so the helper shared
    // with find() can be used; the const result type restores the protection for the caller.
    return value_at(*state_, id, path);
}

Value *Host::find(ObjectId id, std::string_view path)
{
    state_->take_back_lent();
    state_->forget_paths();
    return value_at(*state_, id, path);
}

void Host::set_read_only(ObjectId id, bool on)
{
    (void)state_->objects.at(id);  // an object of this host
    std::vector<bool> &marks = state_->read_only;
    if (on && marks.size() <= id)
        marks.resize(id + 1);
    if (id < marks.size())
        marks[id] = on;
}

bool Host::read_only(ObjectId id) const
{
    (void)state_->objects.at(id);
    return state_->is_read_only(id);
}

// Defining a name again replaces its type instead of adding a second entry.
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
    return state_->defined_type(name);
}

Zel_Obj Host::handle(ObjectId id) const
{
    if (id >= state_->objects.size())
        throw std::out_of_range("velk::Host::handle: no object #" + std::to_string(id));
    return state_->make_handle(HandleKind::object, id, 0);
}

void Host::State::take_back_lent()
{
    if (lent.empty())
        return;
    for (const std::size_t id : lent) {
        ValueSlot &slot = values[id];
        slot.table = std::make_unique<Table>(*slot.lent);
        slot.lent = nullptr;
    }
    lent.clear();
    forget_paths();
}

void Host::begin_call(std::string entry)
{
    state_->entry = std::move(entry);
    state_->forget_paths();
    state_->remembering = true;
}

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
        s.values[id].release();
        --s.live;
    }
    s.lent.clear();
    s.entry.clear();
    s.remembering = false;  // begin_call forgets what this call remembered
}

// Runs one conversion between begin_call and end_call. A source distinct from the target is held
// read-only while fn runs and then gets its earlier setting back; when both are the same object it
// is left writable, because the conversion has to write to it.
int Host::convert(std::string entry, ConvertFn fn, ObjectId target, ObjectId source)
{
    // Both handles are made first, so an unknown id throws before the entry name or the read-only
    // mark has changed.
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

void Host::set_journal(bool on) { state_->journaling = on; }

bool Host::journal_on() const { return state_->journaling; }

const std::vector<JournalEntry> &Host::journal() const { return state_->journal; }

void Host::clear_journal() { state_->clear_journal(); }

// Switching tracing off keeps the entries already collected; clear_trace drops them.
void Host::set_tracing(bool on) { state_->tracing = on; }

const std::vector<TraceEntry> &Host::trace() const { return state_->trace; }

void Host::clear_trace() { state_->trace.clear(); }

const std::vector<std::string> &Host::warnings() const { return state_->warnings; }

void Host::clear_warnings() { state_->warnings.clear(); }

// --- NameIndex -----------------------------------------------------------------

namespace {

// An object's "name" text.  add_object puts it first, where it is looked
// at before the row is searched (a row holds a name once, so the first
// item named so is the one a search finds).
const Text *name_text(const Row &row)
{
    const std::vector<Row::Item> &items = row.items();
    if (!items.empty() && items[0].first == "name") {
        const Value &v = items[0].second;
        return v.type() == Type::text || v.type() == Type::symbol ? &v.as_string() : nullptr;
    }
    return text_attribute(row, "name");
}

std::string_view name_of(const Host &host, ObjectId id)
{
    const Text *text = name_text(host.attributes(id));
    return text ? text->view() : std::string_view();
}

}  // namespace

// Ids are inserted in ascending order and insert refuses a name already held, so for duplicate
// names the lowest id wins, as in find_object. Objects without a name text are skipped.
NameIndex NameIndex::of(const Host &host)
{
    NameIndex index(host);
    for (ObjectId id = 0; id < host.object_count(); ++id)
        index.insert(id);
    return index;
}

namespace {

// 64 bits wherever std::hash gives fewer (32-bit Windows): the slot's place
// comes from the high half, which would otherwise always be zero.
std::uint64_t name_hash(std::string_view name)
{
    const std::uint64_t hash = std::hash<std::string_view>{}(name);
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t))
        return hash * 0x9E3779B97F4A7C15ull;
    return hash;
}

// The high half of a hash, as a slot keeps it.
std::uint64_t high_half(std::uint64_t hash) { return hash & 0xFFFFFFFF00000000ull; }

}  // namespace

// A slot's place comes from the high half of the hash, which the slot
// keeps: growing moves the slots without reading a name again.
std::size_t NameIndex::slot_of(std::string_view name, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash >> 32) & mask;
    for (;; slot = (slot + 1) & mask) {
        const std::uint64_t at = slots_[slot];
        if (at == 0)
            return slot;
        if (high_half(at) == high_half(hash) && name_of(host_, (at & 0xFFFFFFFFu) - 1) == name)
            return slot;
    }
}

void NameIndex::grow()
{
    std::vector<std::uint64_t> old(slots_.size() < 16 ? 16 : slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    // The names are unique: each goes to the first empty slot from its
    // place.
    for (const std::uint64_t at : old) {
        if (at == 0)
            continue;
        std::size_t slot = static_cast<std::size_t>(at >> 32) & mask;
        while (slots_[slot] != 0)
            slot = (slot + 1) & mask;
        slots_[slot] = at;
    }
}

bool NameIndex::insert(ObjectId id)
{
    const Text *text = name_text(host_.attributes(id));
    if (!text)
        return false;
    if ((size_ + 1) * 2 > slots_.size())
        grow();
    const std::uint64_t hash = name_hash(text->view());
    std::uint64_t &slot = slots_[slot_of(text->view(), hash)];
    if (slot != 0)
        return false;
    slot = high_half(hash) | (static_cast<std::uint64_t>(id) + 1);
    ++size_;
    return true;
}

std::optional<ObjectId> NameIndex::find(std::string_view name) const
{
    // Before the first insert there are no slots to probe, and slot_of needs at least one.
    if (slots_.empty())
        return std::nullopt;
    const std::uint64_t at = slots_[slot_of(name, name_hash(name))];
    if (at == 0)
        return std::nullopt;
    return static_cast<ObjectId>((at & 0xFFFFFFFFu) - 1);
}

}  // namespace velk
