// SPDX-License-Identifier: MIT
// replay.cpp - building and running a replay of traced host calls.
#include "replay.hpp"

#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>

namespace bench {
namespace {

std::string key_of(const Zel_Obj &h)
{
    return std::string(reinterpret_cast<const char *>(&h), sizeof h);
}

// Storage for whatever a read writes: an int, a double, a text of up to
// 512 bytes, a symbol of up to 1024, or a value handle.
union Out {
    int integer;
    double real;
    char text[1024];
    Zel_Obj handle;
};

}  // namespace

// One pass over the trace.  It runs to about 100 lines because the three
// lookups it builds (host function names, recorded handles to slots, texts
// to their offsets in one block) serve this pass alone: as locals they go
// when the replay is built, as members they would stay for every run of it.
Replay::Replay(const std::vector<velk::TraceEntry> &trace, const std::vector<Zel_Obj> &objects)
{
    static const std::map<std::string_view, Op> ops = {
        {"Zel_Obj_Attr_Exists", Op::exists},
        {"Zel_Obj_Attr_Get", Op::get},
        {"Zel_Obj_Attr_Set", Op::set_text},
        {"Zel_Obj_Attr_Set_From_Obj_Attr", Op::set_from},
        {"Zel_Obj_Attr_Symbol_Get", Op::symbol_get},
        {"Zel_Obj_Attr_Symbol_Set", Op::symbol_set},
        {"Zel_Obj_Destroy", Op::destroy},
        {"Zel_Obj_Invalid", Op::invalid},
        {"Zel_Obj_Invalid_Get", Op::invalid_get},
        {"Zel_Topo_Child_Count_Get", Op::child_count},
        {"Zel_Topo_Child_Get", Op::child_get},
        {"Zel_Msg_Warning", Op::warning},
    };

    // Recorded handle bytes -> the slot that holds its replay counterpart.
    std::map<std::string, int> slot_of;
    slots_.push_back(Zel_Obj{});
    slot_of[key_of(Zel_Obj{})] = 0;
    for (const Zel_Obj &o : objects) {
        slot_of[key_of(o)] = static_cast<int>(slots_.size());
        slots_.push_back(o);
    }
    auto handle = [&](const Zel_Obj &h, int &slot) {
        const auto it = slot_of.find(key_of(h));
        if (it == slot_of.end())
            return false;
        slot = it->second;
        return true;
    };
    auto new_slot = [&](const Zel_Obj &h) {
        const int slot = static_cast<int>(slots_.size());
        slots_.emplace_back();
        slot_of[key_of(h)] = slot;
        return slot;
    };

    // Texts go into one block by offset; the steps point into it once the
    // block has stopped growing.
    std::unordered_map<std::string, std::size_t> offset_of;
    std::vector<std::size_t> offsets;  // path, text, source path of each step
    auto keep = [&](const std::string &text) {
        const auto it = offset_of.find(text);
        if (it != offset_of.end()) {
            offsets.push_back(it->second);
            return;
        }
        const std::size_t at = texts_.size();
        texts_.insert(texts_.end(), text.c_str(), text.c_str() + text.size() + 1);
        offset_of.emplace(text, at);
        offsets.push_back(at);
    };

    for (std::size_t i = 0; i < trace.size(); ++i) {
        const velk::TraceEntry &t = trace[i];
        const auto op = ops.find(t.call);
        if (op == ops.end()) {
            error_ = "call " + std::to_string(i) + ": unknown host function " + t.call;
            return;
        }
        Step s;
        s.op = op->second;
        keep(t.path);
        keep(t.text);
        keep(t.source_path);
        s.kind = t.kind;
        s.index = t.index;
        s.result = t.result;
        bool known = true;
        switch (s.op) {
        case Op::set_text:
            if (!velk::is_invalid_handle(t.source)) {  // a table written: its value handle
                s.op = Op::set_value;
                known = handle(t.source, s.source);
            }
            known = handle(t.obj, s.obj) && known;
            break;
        case Op::set_from:
            known = handle(t.obj, s.obj) && handle(t.source, s.source);
            break;
        case Op::invalid_get:
        case Op::warning:
            break;
        default:
            known = handle(t.obj, s.obj);
            break;
        }
        if (!known) {
            error_ = "call " + std::to_string(i) + " (" + t.call +
                     ") uses a handle that no earlier call returned";
            return;
        }
        if ((s.op == Op::get || s.op == Op::child_get) && !velk::is_invalid_handle(t.returned))
            s.out = new_slot(t.returned);
        steps_.push_back(s);
    }
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        steps_[i].path = texts_.data() + offsets[3 * i];
        steps_[i].text = texts_.data() + offsets[3 * i + 1];
        steps_[i].source_path = texts_.data() + offsets[3 * i + 2];
    }
}

int Replay::step(const Step &s)
{
    const Zel_Obj &obj = slots_[s.obj];
    switch (s.op) {
    case Op::exists:
        return Zel_Obj_Attr_Exists(obj, s.path);
    case Op::get: {
        Out out;
        std::memset(&out.handle, 0, sizeof out.handle);
        const int r = Zel_Obj_Attr_Get(obj, s.path, &out);
        if (s.out >= 0)
            slots_[s.out] = out.handle;
        return r;
    }
    case Op::set_text:
        return Zel_Obj_Attr_Set(obj, s.path, s.text);
    case Op::set_value:
        return Zel_Obj_Attr_Set(obj, s.path, &slots_[s.source]);
    case Op::set_from:
        return Zel_Obj_Attr_Set_From_Obj_Attr(obj, s.path, slots_[s.source], s.source_path);
    case Op::symbol_get: {
        Out out;
        return Zel_Obj_Attr_Symbol_Get(obj, s.path, out.text);
    }
    case Op::symbol_set:
        return Zel_Obj_Attr_Symbol_Set(obj, s.path, s.text);
    case Op::destroy:
        Zel_Obj_Destroy(obj);
        return 0;
    case Op::invalid:
        return Zel_Obj_Invalid(obj);
    case Op::invalid_get:
        Zel_Obj_Invalid_Get();
        return 0;
    case Op::child_count:
        return Zel_Topo_Child_Count_Get(obj, s.kind);
    case Op::child_get: {
        const Zel_Obj row = Zel_Topo_Child_Get(obj, s.kind, s.index);
        if (s.out >= 0)
            slots_[s.out] = row;
        return !velk::is_invalid_handle(row);
    }
    case Op::warning:
        return Zel_Msg_Warning(s.kind, s.text, 0, 0);
    }
    return 0;
}

void Replay::run()
{
    for (const Step &s : steps_)
        step(s);
}

std::string Replay::run_checked()
{
    std::string first;
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const int r = step(steps_[i]);
        if (first.empty() && r != steps_[i].result)
            first = "call " + std::to_string(i) + " on " + steps_[i].path + ": result " +
                    std::to_string(r) + ", recorded " + std::to_string(steps_[i].result);
    }
    return first;
}

}  // namespace bench
