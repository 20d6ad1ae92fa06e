// SPDX-License-Identifier: MIT
// velk/messages.hpp - the in-memory host's message library (velkmsg).
//
// Zel_Msg_Warning hands its text to the calling thread's receiver, the
// current host's, which keeps it with that host; with no receiver set it
// appends it to the thread's own list of warnings, in the order received.
// code, detail and hint are passed on, not kept.
#ifndef VELK_MESSAGES_HPP
#define VELK_MESSAGES_HPP

#include <string>
#include <vector>

namespace velk::msg {

// The warnings sent on this thread while it had no receiver.
const std::vector<std::string> &warnings();
void clear();

// Takes each warning sent on this thread; false when it could not keep
// it (Zel_Msg_Warning then returns 0).  The object library sets one while
// a host is alive on the thread; nullptr removes it.
using Receiver = bool (*)(int code, const char *text);
void set_receiver(Receiver receiver);

}  // namespace velk::msg

#endif  // VELK_MESSAGES_HPP
