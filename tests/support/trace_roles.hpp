// SPDX-License-Identifier: MIT
// trace_roles.hpp - a host trace as lines that name each handle by its role.
//
// A test names the handles it hands in ("target", "source"); TraceRoles
// names the rest as they appear in the trace:
//   - the value handle a table read gives back, by a namer that the test
//     supplies (from the role of the handle read and the path read), e.g.
//     "params", "timers", "source OSPF 3";
//   - the row a Zel_Topo_Child_Get gives back as "<table's role> [k]",
//     e.g. "params [0]", "interfaces [2]";
//   - the invalid handle as "invalid"; anything else as "unknown".
// Each traced call becomes one line, the "Zel_" prefix left off:
//   Obj_Attr_Exists(target, "IGRP Parameters") = 1
//   Obj_Attr_Get(target, "IGRP Parameters") = 1 -> params
//   Topo_Child_Get(params, 31, 0) -> params [0]
//   Obj_Attr_Set(params [0], "Start Time", "constant (30.00)")
//   Obj_Attr_Set(params, "Timers", timers)
//   Obj_Attr_Set_From_Obj_Attr(timers [0], "Flush Value", source, "IGRP Flush Timer")
//   Obj_Destroy(timers)
//   Msg_Warning(0, "Object (r1, igrp_router) no longer has ...")
// Reads show their result, writes do not (the library never looks at it).
// Zel_Obj_Invalid_Get takes no handle and has no effect: it is left out.
#ifndef IGRP_TESTS_TRACE_ROLES_HPP
#define IGRP_TESTS_TRACE_ROLES_HPP

#include "host_interface.h"
#include "velk/host.hpp"

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace igrp_test {

class TraceRoles {
public:
    // Role of the value handle read from a handle of role `from` at `path`.
    using ValueNamer = std::function<std::string(const std::string &from, const std::string &path)>;

    explicit TraceRoles(ValueNamer namer = {}) : namer_(std::move(namer)) {}

    TraceRoles &name(const Zel_Obj &h, std::string role)
    {
        roles_.emplace_back(h, std::move(role));
        return *this;
    }

    std::vector<std::string> lines(const std::vector<velk::TraceEntry> &trace)
    {
        std::vector<std::string> out;
        for (const velk::TraceEntry &e : trace) {
            std::string line = line_of(e);
            if (!line.empty())
                out.push_back(std::move(line));
        }
        return out;
    }

    std::string role(const Zel_Obj &h) const
    {
        if (is_invalid(h))
            return "invalid";
        for (auto it = roles_.rbegin(); it != roles_.rend(); ++it)
            if (std::memcmp(&it->first, &h, sizeof h) == 0)
                return it->second;
        return "unknown";
    }

private:
    static bool is_invalid(const Zel_Obj &h)
    {
        for (unsigned long long w : h.word)
            if (w != 0)
                return false;
        return true;
    }

    static std::string quoted(const std::string &s) { return "\"" + s + "\""; }

    std::string line_of(const velk::TraceEntry &e)
    {
        const std::string call = e.call.compare(0, 4, "Zel_") == 0 ? e.call.substr(4) : e.call;
        const std::string obj = role(e.obj);
        const std::string result = " = " + std::to_string(e.result);
        if (e.call == "Zel_Obj_Invalid_Get")
            return "";
        if (e.call == "Zel_Obj_Attr_Exists" || e.call == "Zel_Obj_Attr_Symbol_Get")
            return call + "(" + obj + ", " + quoted(e.path) + ")" + result;
        if (e.call == "Zel_Obj_Attr_Get") {
            std::string line = call + "(" + obj + ", " + quoted(e.path) + ")" + result;
            if (!is_invalid(e.returned)) {
                std::string value = namer_ ? namer_(obj, e.path) : obj + ": " + e.path;
                roles_.emplace_back(e.returned, value);
                line += " -> " + value;
            }
            return line;
        }
        if (e.call == "Zel_Obj_Attr_Set") {
            const std::string value = is_invalid(e.source) ? quoted(e.text) : role(e.source);
            return call + "(" + obj + ", " + quoted(e.path) + ", " + value + ")";
        }
        if (e.call == "Zel_Obj_Attr_Symbol_Set")
            return call + "(" + obj + ", " + quoted(e.path) + ", " + quoted(e.text) + ")";
        if (e.call == "Zel_Obj_Attr_Set_From_Obj_Attr")
            return call + "(" + obj + ", " + quoted(e.path) + ", " + role(e.source) + ", " +
                   quoted(e.source_path) + ")";
        if (e.call == "Zel_Obj_Destroy")
            return call + "(" + obj + ")";
        if (e.call == "Zel_Obj_Invalid")
            return call + "(" + obj + ")" + result;
        if (e.call == "Zel_Topo_Child_Count_Get")
            return call + "(" + obj + ", " + std::to_string(e.kind) + ")" + result;
        if (e.call == "Zel_Topo_Child_Get") {
            std::string row = "invalid";
            if (!is_invalid(e.returned)) {
                row = obj + " [" + std::to_string(e.index) + "]";
                roles_.emplace_back(e.returned, row);
            }
            return call + "(" + obj + ", " + std::to_string(e.kind) + ", " +
                   std::to_string(e.index) + ") -> " + row;
        }
        if (e.call == "Zel_Msg_Warning")
            return call + "(" + std::to_string(e.kind) + ", " + quoted(e.text) + ")";
        return call + "(" + obj + ", " + quoted(e.path) + ")";
    }

    ValueNamer namer_;
    std::vector<std::pair<Zel_Obj, std::string>> roles_;
};

// Where two line lists first differ, for a failure message that shows the
// place rather than two long lists.
inline std::string first_difference(const std::vector<std::string> &want,
                                    const std::vector<std::string> &got)
{
    std::size_t i = 0;
    while (i < want.size() && i < got.size() && want[i] == got[i])
        ++i;
    if (i == want.size() && i == got.size())
        return "";
    std::string s = "first difference at line " + std::to_string(i + 1) + ":\n  expected: ";
    s += i < want.size() ? want[i] : "(end of trace)";
    s += "\n  actual:   ";
    s += i < got.size() ? got[i] : "(end of trace)";
    s += "\nactual trace from there:\n";
    for (std::size_t k = i; k < got.size() && k < i + 12; ++k)
        s += "  " + got[k] + "\n";
    return s;
}

}  // namespace igrp_test

// EXPECT_TRACE(expected, actual): equal line lists, or the first difference.
#define EXPECT_TRACE(want, got)                                             \
    do {                                                                    \
        const std::vector<std::string> &want_ = (want);                     \
        const std::vector<std::string> &got_ = (got);                       \
        EXPECT_TRUE(want_ == got_) << igrp_test::first_difference(want_, got_); \
    } while (0)

#endif  // IGRP_TESTS_TRACE_ROLES_HPP
