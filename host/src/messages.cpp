// SPDX-License-Identifier: MIT
// messages.cpp - velkmsg: the warnings the conversion libraries send.
#include "host_interface.h"
#include "per_thread.hpp"
#include "velk/messages.hpp"

namespace velk::msg {
namespace {

// Each thread keeps its own list and listener: a host lives on one thread
// and the warnings a conversion sends there are that host's.
std::vector<std::string> &kept()
{
#if defined(_WIN32)
    return per_thread<std::vector<std::string>>();
#else
    thread_local std::vector<std::string> list;
    return list;
#endif
}

thread_local Listener listener_ = nullptr;

}  // namespace

const std::vector<std::string> &warnings() { return kept(); }
void clear() { kept().clear(); }
void set_listener(Listener listener) { listener_ = listener; }

}  // namespace velk::msg

extern "C" __attribute__((visibility("default"))) int
Zel_Msg_Warning(int code, const char *text, const char * /*detail*/, const char * /*hint*/)
{
    try {
        velk::msg::kept().emplace_back(text ? text : "");
    } catch (...) {
        return 0;  // out of memory: the warning is lost, the caller goes on
    }
    if (velk::msg::listener_)
        velk::msg::listener_(code, text ? text : "");
    return 1;
}
