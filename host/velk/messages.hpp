// SPDX-License-Identifier: MIT
// velk/messages.hpp - the in-memory host's message library (velkmsg).
//
// Zel_Msg_Warning appends its text to the calling thread's list of
// warnings, in the order received; code, detail and hint are accepted and
// not kept.  Each thread has its own list and listener.
#ifndef VELK_MESSAGES_HPP
#define VELK_MESSAGES_HPP

#include <string>
#include <vector>

namespace velk::msg {

const std::vector<std::string> &warnings();
void clear();

// Called with each warning's text right after it is kept (the object
// library uses it to trace warnings among the other host calls).  One
// listener per thread at a time; nullptr removes it.
using Listener = void (*)(int code, const char *text);
void set_listener(Listener listener);

}  // namespace velk::msg

#endif  // VELK_MESSAGES_HPP
