// velk/messages.hpp - the in-memory host's message library (velkmsg).
//
// Zel_Msg_Warning appends its text to the process's list of warnings, in
// the order received; code, detail and hint are accepted and not kept.
#ifndef VELK_MESSAGES_HPP
#define VELK_MESSAGES_HPP

#include <string>
#include <vector>

namespace velk::msg {

const std::vector<std::string> &warnings();
void clear();

}  // namespace velk::msg

#endif  // VELK_MESSAGES_HPP
