// SPDX-License-Identifier: MIT
// harness.cpp - the contract checks behind check_entry_point().
#include "harness.hpp"
#include "igrp_model.hpp"

#include <cstring>
#include <vector>

namespace igrp_abi {

namespace {

using TableConvertFn = void (*)(Zel_Obj *target_table, Zel_Obj source_table);
using DestroyFn = void (*)(Zel_Obj first, Zel_Obj second);

CallHooks hooks;

void enter()
{
    if (hooks.enter)
        hooks.enter();
}

void leave()
{
    if (hooks.leave)
        hooks.leave();
}

// Host::convert takes a plain function; this one brackets the entry point
// under test with the hooks.
// Per thread, so that checks on several threads at once each call their own.
thread_local velk::ConvertFn current_convert = nullptr;

int hooked_convert(Zel_Obj target, Zel_Obj source)
{
    enter();
    int r = current_convert(target, source);
    leave();
    return r;
}

std::string ledger_text(const velk::Host &host)
{
    std::string out;
    for (const velk::LedgerEntry &e : host.ledger())
        out += "\n  " + velk::describe(e);
    return out;
}

std::string join(const std::vector<std::string> &texts)
{
    std::string out;
    for (const std::string &t : texts)
        out += "\n  \"" + t + "\"";
    return out;
}

bool same_bytes(const Zel_Obj &a, const Zel_Obj &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One call of an entry point on the model; what failed, or "".
using OneCall = std::function<std::string(velk::Host &, const Scenario &)>;

// A call into an igrp_ conversion, as the host makes it.
OneCall conversion(velk::ConvertFn fn, const std::string &name)
{
    return [fn, name](velk::Host &host, const Scenario &s) -> std::string {
        current_convert = fn;
        int r = host.convert(name, hooked_convert, s.target, s.source);
        return r == 1 ? "" : "returned " + std::to_string(r);
    };
}

// The two table handles of one process's OSPF redistribution tables, read
// the way the OSPF conversion reads them (invalid when a read fails).
struct Tables {
    Zel_Obj target, source;
    std::string path;
};

Tables read_tables(velk::Host &host, const Scenario &s)
{
    Tables t{Zel_Obj_Invalid_Get(), Zel_Obj_Invalid_Get(), igrp_model::ospf_path(s.table_process)};
    Zel_Obj_Attr_Get(host.handle(s.target), t.path.c_str(), &t.target);
    Zel_Obj_Attr_Get(host.handle(s.source), t.path.c_str(), &t.source);
    return t;
}

// Runs body as a call named name: ledger entries are recorded under it and
// a distinct source is read-only meanwhile.
template <class Body>
void as_call(velk::Host &host, const Scenario &s, const std::string &name, Body body)
{
    const bool was_read_only = host.read_only(s.source);
    host.begin_call(name);
    if (!s.same)
        host.set_read_only(s.source, true);
    body();
    if (!s.same)
        host.set_read_only(s.source, was_read_only);
    host.end_call();
}

// The row-by-row routine: called with a null address, then with the
// target table, which it must change through the host only; the table is
// written back and both are released as the OSPF conversion does.
OneCall table_conversion(TableConvertFn fn, DestroyFn destroy, const std::string &name)
{
    return [fn, destroy, name](velk::Host &host, const Scenario &s) -> std::string {
        std::string failed;
        as_call(host, s, name, [&] {
            Tables t = read_tables(host, s);
            const Zel_Obj caller = t.target;
            const bool either_invalid = Zel_Obj_Invalid(t.target) || Zel_Obj_Invalid(t.source);

            // With nothing to work on, it reads and writes no attribute.
            auto touched = [&host]() -> std::string {
                for (const velk::TraceEntry &e : host.trace())
                    if (e.call.rfind("Zel_Obj_Attr", 0) == 0 || e.call.rfind("Zel_Topo", 0) == 0)
                        return e.call;
                return "";
            };
            host.clear_trace();
            host.set_tracing(true);
            enter();
            fn(nullptr, t.source);
            leave();
            std::string call = touched();
            if (!call.empty())
                failed = "with a null target address it called " + call;
            host.clear_trace();
            enter();
            fn(&t.target, t.source);
            leave();
            host.set_tracing(false);
            call = touched();
            if (either_invalid && !call.empty() && failed.empty())
                failed = "with an invalid table it called " + call;
            host.clear_trace();
            if (!same_bytes(caller, t.target) && failed.empty())
                failed = "the caller's target table handle changed";

            if (!Zel_Obj_Invalid(caller))
                Zel_Obj_Attr_Set(host.handle(s.target), t.path.c_str(), &caller);
            if (destroy) {
                enter();
                destroy(caller, t.source);
                leave();
            } else {
                for (const Zel_Obj &h : {caller, t.source})
                    if (!Zel_Obj_Invalid(h))
                        Zel_Obj_Destroy(h);
            }
        });
        return failed;
    };
}

// The release routine on the two tables, whichever of them could be read.
OneCall handles_destroy(DestroyFn destroy, const std::string &name)
{
    return [destroy, name](velk::Host &host, const Scenario &s) -> std::string {
        std::string failed;
        as_call(host, s, name, [&] {
            Tables t = read_tables(host, s);
            enter();
            destroy(t.target, t.source);
            leave();
            if (host.live_values() != 0)
                failed = std::to_string(host.live_values()) + " table value(s) left alive";
        });
        return failed;
    };
}

}  // namespace

void set_call_hooks(CallHooks h) { hooks = h; }

namespace {

// Equal in type, fault mark and content, reals by their bits (so a NaN
// start time equals itself); tables are compared row by row by the caller.
bool same_plain(const velk::Value &v, const velk::Value &w)
{
    if (v.type() != w.type() || v.unreadable() != w.unreadable())
        return false;
    switch (v.type()) {
    case velk::Type::integer: return v.as_integer() == w.as_integer();
    case velk::Type::real: {
        double x = v.as_real(), y = w.as_real();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case velk::Type::text:
    case velk::Type::symbol: return v.as_string() == w.as_string();
    case velk::Type::table: return true;
    }
    return false;
}

}  // namespace

std::string first_difference(const velk::Row &a, const velk::Row &b, const std::string &prefix)
{
    const auto &x = a.items(), &y = b.items();
    for (std::size_t i = 0; i < x.size() || i < y.size(); ++i) {
        if (i >= x.size())
            return prefix + y[i].first + " (added)";
        if (i >= y.size())
            return prefix + x[i].first + " (removed)";
        const std::string here = prefix + x[i].first;
        if (x[i].first != y[i].first)
            return here + " (became " + y[i].first + ")";
        const velk::Value &v = x[i].second, &w = y[i].second;
        if (!same_plain(v, w))
            return here;
        if (!v.is_table())
            continue;
        const velk::Table &s = v.as_table(), &t = w.as_table();
        if (s.kind != t.kind || s.count_unreadable != t.count_unreadable || s.rows.size() != t.rows.size())
            return here + " (table)";
        for (std::size_t r = 0; r < s.rows.size(); ++r) {
            const std::string row = here + " [" + std::to_string(r) + "]";
            if (bool(s.rows[r]) != bool(t.rows[r]))
                return row + " (missing or not)";
            if (s.rows[r]) {
                std::string d = first_difference(*s.rows[r], *t.rows[r], row + ".");
                if (!d.empty())
                    return d;
            }
        }
    }
    return "";
}

namespace {

// The call of the named entry point, as the host makes it; empty, with
// error set, when there is none.
OneCall entry_call(const Library &lib, const std::string &name, std::string &error)
{
    if (!lib.loaded()) {
        error = "the library did not load: " + lib.error();
        return {};
    }
    void *sym = lib.symbol(name);
    if (!sym) {
        error = name + " is not exported";
        return {};
    }
    if (name.rfind("igrp_", 0) == 0)
        return conversion(reinterpret_cast<velk::ConvertFn>(sym), name);
    if (name == "ip_protocol_ospf_process_tag_convert")
        return table_conversion(reinterpret_cast<TableConvertFn>(sym),
                                reinterpret_cast<DestroyFn>(lib.symbol("ip_protocol_zel_handles_destroy")),
                                name);
    if (name == "ip_protocol_zel_handles_destroy")
        return handles_destroy(reinterpret_cast<DestroyFn>(sym), name);
    error = name + " is no entry point";
    return {};
}

}  // namespace

Outcome call_once(const Library &lib, const std::string &name, const ModelBuilder &build)
{
    Outcome out;
    const OneCall call = entry_call(lib, name, out.failed);
    if (!call)
        return out;
    velk::Host host;
    const Scenario s = build(host);
    out.failed = call(host, s);
    out.target = host.attributes(s.target);
    out.source = host.attributes(s.source);
    out.warnings = host.warnings();
    out.ledger = ledger_text(host);
    return out;
}

std::string check_entry_point(const Library &lib, const std::string &name, const ModelBuilder &build)
{
    std::string error;
    const OneCall call = entry_call(lib, name, error);
    if (!call)
        return error;

    velk::Host host;
    const Scenario s = build(host);
    const velk::Row source_before = host.attributes(s.source);
    velk::Row target_after_first;
    std::vector<std::string> warnings_first;

    for (int n = 1; n <= 2; ++n) {
        const std::string which = n == 1 ? "first call: " : "second call: ";
        host.clear_warnings();
        std::string failed = call(host, s);
        if (!failed.empty())
            return which + failed;
        if (!host.ledger().empty())
            return which + "ledger:" + ledger_text(host);
        if (host.live_values() != 0)
            return which + std::to_string(host.live_values()) + " value handle(s) alive after the call";
        if (!s.same) {
            std::string d = first_difference(source_before, host.attributes(s.source));
            if (!d.empty())
                return which + "the source changed at " + d;
        }
        if (n == 1) {
            target_after_first = host.attributes(s.target);
            warnings_first = host.warnings();
            continue;
        }
        std::string d = first_difference(target_after_first, host.attributes(s.target));
        if (!d.empty())
            return which + "the model changed again at " + d;
        if (host.warnings() != warnings_first)
            return which + "warnings differ; first:" + join(warnings_first) + "\nsecond:" +
                   join(host.warnings());
    }
    return "";
}

}  // namespace igrp_abi
