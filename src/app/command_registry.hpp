// The registry of the commands the page may invoke: one declarative row per
// command (name, mode, handler with its argument readers), and the dispatch
// that reads the arguments, runs the command and answers exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "app/command_channel.hpp"
#include "app/thread_pool.hpp"
#include "common/json_text.hpp"

namespace corvalane {

enum class Mode {
  immediate,  // runs on the thread that delivered the request
  task,       // runs on the runtime's task pool
  task_pool,  // runs on the runtime's blocking pool
  // Starts on the thread that delivered the request and answers later, from
  // the main loop (a dialog's response): no thread waits for the user.
  later,
};

struct CommandContext {
  AppHandle& app;
  AppState& state;
  std::string window;  // the label of the asking window
};

struct CommandRow {
  std::string_view name;
  Mode mode;
  std::function<Reply(const Json& arguments, CommandContext& context)> run;
  // Mode::later only: takes the responder and answers it once, later.
  std::function<void(CommandContext& context, Responder responder)> start;
};

// Argument readers of a row, in the order they are read.
template <class T>
struct Arg {
  const char* key;
};
struct AppArg {};
struct StateArg {};

template <class T>
Arg<T> arg(const char* key) {
  return {key};
}
inline constexpr AppArg app{};
inline constexpr StateArg state{};

// Values as the page receives them.
inline OrderedJson json_value(const OrderedJson& value) { return value; }
inline OrderedJson json_value(const std::string& value) { return value; }
inline OrderedJson json_value(std::uint64_t value) { return value; }
inline OrderedJson json_value(bool value) { return value; }
template <class T>
OrderedJson json_value(const T& record) {
  return to_json(record);  // the record's own writer, found next to its type
}
template <class T>
OrderedJson json_value(const std::vector<T>& list) {
  OrderedJson out = OrderedJson::array();
  for (const auto& element : list) out.push_back(json_value(element));
  return out;
}

inline Reply to_reply(Status status) {
  return status ? Reply::json("null") : Reply::error(std::move(status).take_error().text);
}
inline Reply to_reply(Result<RawBytes> result) {
  if (!result) return Reply::error(result.error());
  if (result->sealed.fd) return Reply::bytes(std::move(result->sealed));
  return Reply::bytes(std::move(result->bytes));
}
// An object passed on as it is, keys sorted (an analysis result).
inline Reply to_reply(Result<Json> result) {
  return result ? Reply::json(json_text(result.value())) : Reply::error(result.error());
}
template <class T>
Reply to_reply(Result<T> result) {
  return result ? Reply::json(json_text(json_value(result.value()))) : Reply::error(result.error());
}

namespace detail {

template <class T>
Result<T> read(const Arg<T>& spec, const Json& arguments, CommandContext&, std::string_view command) {
  return args::read_arg<T>(arguments, spec.key, command);
}
inline Result<std::reference_wrapper<AppHandle>> read(AppArg, const Json&, CommandContext& context, std::string_view) {
  return std::ref(context.app);
}
inline Result<std::reference_wrapper<AppState>> read(StateArg, const Json&, CommandContext& context, std::string_view) {
  return std::ref(context.state);
}

// Reads the arguments one after another; the first that fails answers.
template <class F>
Reply read_then_run(std::string_view, const Json&, CommandContext&, F&& run) {
  return to_reply(run());
}
template <class F, class Spec, class... Rest>
Reply read_then_run(std::string_view command, const Json& arguments, CommandContext& context, F&& run, const Spec& spec,
                    const Rest&... rest) {
  auto value = read(spec, arguments, context, command);
  if (!value) return Reply::error(value.error());
  return read_then_run(
      command, arguments, context,
      [&run, &value](auto&&... later) {
        return run(std::move(value).value(), std::forward<decltype(later)>(later)...);
      },
      rest...);
}

}  // namespace detail

template <class F, class... Specs>
CommandRow command(std::string_view name, Mode mode, F handler, Specs... specs) {
  return {name, mode,
          [name, handler, specs...](const Json& arguments, CommandContext& context) {
            return detail::read_then_run(name, arguments, context, handler, specs...);
          },
          nullptr};
}

// A command without page arguments that answers later (Mode::later).
inline CommandRow command_answered_later(std::string_view name, std::function<void(CommandContext&, Responder)> start) {
  return {name, Mode::later, nullptr, std::move(start)};
}

// The fixed table of every command, in registry order.
std::vector<CommandRow> command_table();

class CommandRegistry {
 public:
  // Refuses a name registered twice.
  CommandRegistry(std::vector<CommandRow> rows, AppHandle& app, AppState& state, Runtime& runtime);

  // True when `name` is registered: the responder is then consumed and will
  // be answered once. False leaves it untouched: the channel answers
  // "Command <name> not found". `window` labels the asking window.
  bool dispatch_command(std::string_view name, Json arguments, Responder& responder, std::string_view window = "main");

  std::vector<std::string_view> names() const;

 private:
  std::vector<CommandRow> rows_;
  AppHandle& app_;
  AppState& state_;
  Runtime& runtime_;
};

// The channel's own answer for a name nobody registered.
std::string command_not_found(std::string_view name);

}  // namespace corvalane
