// The import job commands: queue an import, list the jobs, pause, cancel
// and resume one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_args.hpp"
#include "common/result.hpp"
#include "online_import/import_job.hpp"

namespace corvalane::online_import {

// One selected track, as the page sends it (a search or preview result).
struct ImportSelection {
  std::string id;
  std::string title;
  std::string url;
  std::optional<double> duration;
};

// Bytes an import is estimated to need: 24,000 per second of the summed
// durations (fractions dropped, at least one second).
std::uint64_t estimated_bytes(double summed_seconds);

// Queues a new job and starts the queue; answers the new job's id. Ids are
// the current millisecond, or one more than the newest id when that is not
// later, so that two jobs queued within a millisecond stay apart.
Result<std::uint64_t> start_import(AppState& state, AppHandle& app, const std::string& source_url,
                                   const std::string& title, const std::string& crate_name,
                                   const std::vector<ImportSelection>& items);

std::vector<ImportJob> import_jobs(AppState& state);
Status pause_import(AppState& state, AppHandle& app, std::uint64_t id);
Status cancel_import(AppState& state, AppHandle& app, std::uint64_t id);
Status resume_import(AppState& state, AppHandle& app, std::uint64_t id);

}  // namespace corvalane::online_import

namespace corvalane::args {

template <>
struct Reader<online_import::ImportSelection> {
  static Result<online_import::ImportSelection> read(const Json& value);
};

}  // namespace corvalane::args
