// SPDX-License-Identifier: MIT
// messages.cpp - velkmsg: the warnings the conversion libraries send.
#include "export.hpp"
#include "host_interface.h"
#include "per_thread.hpp"
#include "velk/messages.hpp"

namespace velk::msg {
namespace {

// The warnings of a thread without a receiver, kept per thread.
std::vector<std::string> &kept()
{
#if defined(_WIN32)
    return per_thread<std::vector<std::string>>();
#else
    thread_local std::vector<std::string> list;
    return list;
#endif
}

thread_local Receiver receiver_ = nullptr;

}  // namespace

const std::vector<std::string> &warnings() { return kept(); }
void clear() { kept().clear(); }
void set_receiver(Receiver receiver) { receiver_ = receiver; }

}  // namespace velk::msg

VELK_EXPORT int Zel_Msg_Warning(int code, const char *text, const char * /*detail*/,
                                const char * /*hint*/)
{
    text = text ? text : "";
    if (velk::msg::receiver_)
        return velk::msg::receiver_(code, text) ? 1 : 0;
    try {
        velk::msg::kept().emplace_back(text);
    } catch (...) {
        return 0;  // out of memory: the warning is lost, the caller goes on
    }
    return 1;
}
