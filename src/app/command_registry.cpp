/*
 * Finds a command by its exact name and runs it where the row's mode says: on the calling thread,
 * on one of the runtime's two pools, or through the row's own start function. Arguments and
 * responder travel together in one shared request, and what a handler throws becomes its error
 * reply.
 */
#include "app/command_registry.hpp"

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace corvalane {
namespace {

// Responder can only be moved; sharing this struct keeps the lambdas given to the pools copyable.
struct PendingRequest {
  // Points into the registry's rows_, so the registry must outlive its posted requests.
  const CommandRow* row;
  Json arguments;
  Responder responder;
};

void run_and_answer(PendingRequest& request, CommandContext context) {
  Reply reply;
  try {
    reply = request.row->run(request.arguments, context);
  } catch (const std::exception& failure) {
    reply = Reply::error(std::string("task failed: ") + failure.what());
  } catch (...) {
    reply = Reply::error("task failed");
  }
  // Outside the try, so that an exception from the sink is not taken for a failed handler.
  request.responder.answer(std::move(reply));
}

}  // namespace

CommandRegistry::CommandRegistry(std::vector<CommandRow> rows, AppHandle& app, AppState& state, Runtime& runtime)
    : rows_(std::move(rows)), app_(app), state_(state), runtime_(runtime) {
  // Compares each pair once (0-1, 0-2, 1-2 for three rows). The lookup stops at the first match,
  // so a second row of the same name could never run.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    for (std::size_t j = i + 1; j < rows_.size(); ++j) {
      if (rows_[i].name == rows_[j].name) {
        throw std::logic_error("command registered twice: " + std::string(rows_[i].name));
      }
    }
  }
}

bool CommandRegistry::dispatch_command(std::string_view name, Json arguments, Responder& responder,
                                       std::string_view window) {
  const CommandRow* row = nullptr;
  for (const auto& candidate : rows_) {
    if (candidate.name == name) {  // exact: case, blanks and length all count
      row = &candidate;
      break;
    }
  }
  if (row == nullptr) return false;

  CommandContext context{app_, state_, std::string(window)};
  // Handled first because these rows have no run function. The context is a local passed by
  // reference: a command that answers later must copy what it needs from it.
  if (row->mode == Mode::later) {
    try {
      row->start(context, std::move(responder));
    } catch (const std::exception& failure) {
      // The responder, moved into the command, answers for itself when dropped.
      std::fprintf(stderr, "[commands] %s failed to start: %s\n", std::string(row->name).c_str(), failure.what());
    }
    return true;
  }
  auto request = std::make_shared<PendingRequest>(PendingRequest{row, std::move(arguments), std::move(responder)});
  switch (row->mode) {
    case Mode::immediate: run_and_answer(*request, context); break;
    case Mode::task: runtime_.tasks.post([request, context] { run_and_answer(*request, context); }); break;
    case Mode::task_pool: runtime_.blocking.post([request, context] { run_and_answer(*request, context); }); break;
    case Mode::later: break;  // started above
  }
  return true;
}

std::vector<std::string_view> CommandRegistry::names() const {
  std::vector<std::string_view> out;
  for (const auto& row : rows_) out.push_back(row.name);
  return out;
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace corvalane
