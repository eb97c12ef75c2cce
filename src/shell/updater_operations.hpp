// The updater's shell operations ("plugin:updater|check", "|download",
// "|install") and "plugin:resources|close". Network, hashing and writing run
// on the blocking pool; resources and answers are handled on the main thread.
#pragma once

#include <functional>
#include <map>
#include <string_view>

#include "app/command_channel.hpp"
#include "common/json_text.hpp"

namespace corvalane::shell {

class Shell;
struct WebWindow;

using AnsweringOperation =
    std::function<void(Shell&, const WebWindow& caller, const Json& arguments, std::string_view name, Responder)>;

// Main thread. Each operation answers its responder exactly once, possibly later.
const std::map<std::string_view, AnsweringOperation>& updater_operations();

}  // namespace corvalane::shell
