/*
 * Builds the table that ties command names to the import functions. A row holds the name, the mode
 * it runs in, a handler, and descriptors telling where the handler's arguments come from.
 * Descriptors stand in the order of the handler's parameters, so a change to one needs the same
 * change to the other. Handlers mostly just pass their arguments on, putting the state and handle
 * first for the job functions.
 */
#include "online_import/online_commands.hpp"

#include <string>

#include "online_import/job_commands.hpp"
#include "online_import/preview.hpp"
#include "online_import/search.hpp"

namespace corvalane::online_import {
namespace {

using Text = std::string;
using Selections = std::vector<ImportSelection>;

}  // namespace

// Argument names such as "crateName" are the keys looked up in the caller's request, so renaming
// one here breaks callers that still send the old key.
std::vector<CommandRow> commands() {
  return {
      // The search and the preview wait on the network or on a child: both run
      // on the blocking pool, never on the thread that draws the window.
      command(
          "search_online", Mode::task_pool,
          [](const Text& query, AppHandle& handle) -> Result<std::vector<PreviewItem>> {
            // Looking up the tools sits inside the try as well, so an exception from either step
            // reaches the caller as an ordinary error.
            try {
              return search_online_blocking(query, ToolSearch::from_environment(handle));
            } catch (const std::exception& failure) {
              return Error{std::string("Online search worker failed: ") + failure.what()};
            }
          },
          arg<Text>("query"), app),
      command(
          "preview_import", Mode::task_pool,
          [](const Text& url, const Text& crate, bool playlist, AppHandle& handle) {
            // The tools are looked up anew for every preview, so a changed environment counts from
            // the next call. No settings are passed, which leaves the preview's time and output
            // limits at their defaults.
            return preview_import(url, crate, playlist, handle, ToolSearch::from_environment(handle));
          },
          arg<Text>("url"), arg<Text>("crateName"), arg<bool>("playlist"), app),
      command(
          "start_import", Mode::immediate,
          [](const Text& source, const Text& title, const Text& crate, const Selections& items, AppState& app_state,
             AppHandle& handle) { return start_import(app_state, handle, source, title, crate, items); },
          arg<Text>("sourceUrl"), arg<Text>("title"), arg<Text>("crateName"), arg<Selections>("items"),
          corvalane::state, app),
      command(
          "pause_import", Mode::immediate,
          [](std::uint64_t id, AppState& app_state, AppHandle& handle) { return pause_import(app_state, handle, id); },
          arg<std::uint64_t>("id"), corvalane::state, app),
      command(
          "cancel_import", Mode::immediate,
          [](std::uint64_t id, AppState& app_state, AppHandle& handle) { return cancel_import(app_state, handle, id); },
          arg<std::uint64_t>("id"), corvalane::state, app),
      command(
          "resume_import", Mode::immediate,
          [](std::uint64_t id, AppState& app_state, AppHandle& handle) { return resume_import(app_state, handle, id); },
          arg<std::uint64_t>("id"), corvalane::state, app),
      command(
          "import_jobs", Mode::immediate,
          [](AppState& app_state) { return Result<std::vector<ImportJob>>(import_jobs(app_state)); }, corvalane::state),
  };
}

}  // namespace corvalane::online_import
