// The shell's own operations that the page calls ("plugin:<group>|<op>"):
// windows, monitors, the projector's web view, events to one window, the
// URL opener, the updater and restart. Each call is checked against the grant table.
#pragma once

#include <string_view>

#include "app/command_channel.hpp"
#include "common/json_text.hpp"

namespace corvalane::shell {

class Shell;
struct WebWindow;

// Main thread. Anything not granted to the caller's window, and anything
// granted that this shell does not implement, answers
// "Command <name> not allowed by ACL". Most answer at once; the updater's
// answer later, from its worker.
void run_shell_operation(Shell& shell, WebWindow& caller, std::string_view name, const Json& arguments,
                         Responder responder);

// Event names of letters, digits, '-', '/', ':' and '_' only.
bool valid_event_name(std::string_view event);

}  // namespace corvalane::shell
