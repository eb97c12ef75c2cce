/*
 * Turns the page's import commands into changes of the shared job list, and wakes or stops
 * downloads to match. start_import checks its input and the disk space, then merges, appends and
 * saves the new job under the job-list lock and, inside it, the library's file lock. Pausing and
 * canceling record the new status before they stop the downloader; resuming puts the job back in
 * the queue. Where a change can free work to start, take_next_queued picks a job under the
 * job-list lock and start_worker runs after the lock is gone.
 */
#include "online_import/job_commands.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>

#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "online_import/import_queue.hpp"
#include "online_import/job_file.hpp"
#include "online_import/sites.hpp"

namespace corvalane::online_import {
namespace {

constexpr std::uint64_t kBytesPerSecond = 24'000;

// Tests against the room left above b before adding, so the sum cannot wrap: the largest value
// plus 1 stays the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // A clock set before 1970 gives 0, and start_import then numbers from the newest id instead.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Blocking statuses: the same link for the same crate is waiting or under way.
bool is_open(const std::string& status) {
  return status == "queued" || status == "paused" || status == "downloading" || status == "processing";
}

// Sets the status and message of one job, saves and announces it, then
// stops its downloader (the two locks are never held together).
void stop_job(AppState& state, AppHandle& app, std::uint64_t id, const char* status, const char* message) {
  {
    // The lock covers finding, changing and saving the job, so no other holder sees a new status
    // with the old message.
    std::lock_guard guard(state.jobs->lock);
    for (auto& job : state.jobs->value) {
      if (job.id != id) continue;
      job.status = status;
      job.message = message;
      save_and_announce(*state.jobs, app, job);
      break;
    }
  }
  // Reached for an unknown id too. For a known one the job already carries its new status by the
  // time its downloader ends.
  stop_child(id, *state.children);
}

}  // namespace

// Whole seconds are billed: 90.7 gives 90 × 24,000 = 2,160,000 bytes, and 0.4 is raised to 1,
// giving 24,000.
std::uint64_t estimated_bytes(double summed_seconds) {
  const double seconds = std::max(summed_seconds, 1.0);  // NaN counts as nothing: at least one second
  constexpr double kLimit = 18446744073709551616.0;      // 2^64
  // Must come before the cast, since converting a double beyond the integer's range is undefined.
  // From about 7.7e14 seconds on, the product would pass 2^64, so the largest value is answered.
  if (!(seconds < kLimit / kBytesPerSecond)) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(seconds) * kBytesPerSecond;
}

Result<std::uint64_t> start_import(AppState& state, AppHandle& app, const std::string& source_url,
                                   const std::string& title, const std::string& crate_name,
                                   const std::vector<ImportSelection>& items) {
  if (!supported_url(source_url) || items.empty())
    return Error{"Preview and select at least one supported track first"};
  // The crate as create_crate would take it: never one the listing hides.
  auto crate = library::new_crate_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  double summed = 0;
  // One bad address refuses the whole selection. A track without a duration adds nothing to the
  // sum, so the estimate can be low.
  for (const auto& item : items) {
    if (!supported_url(item.url)) return Error{"An item has an unsupported URL"};
    if (item.duration) summed += *item.duration;
  }
  // Saturating matters here: an estimate already at the maximum would wrap to a small number with
  // a plain addition and pass the space check.
  const std::uint64_t needed = saturating_add(estimated_bytes(summed), kSpaceReserve);
  auto library = root();
  if (!library) return std::move(library).take_error();
  // Unknown free space counts as 0, which refuses the import, as the estimate is at least 24,000
  // bytes.
  const std::uint64_t available = app.available_space(*library / *crate).value_or(0);
  if (available < needed) return Error{"Not enough disk space for this import"};

  std::optional<std::uint64_t> next;
  std::uint64_t id = 0;
  {
    // Job-list lock first, file lock second, the same order as persist. Taking them the other way
    // round could deadlock two threads.
    std::lock_guard guard(state.jobs->lock);
    // The check, the new id and the save see what every console on this library wrote.
    const library::LibraryFileLock held(*library);
    const auto job_file = *library / kJobFileName;
    // Adopting first lets the duplicate check and the newest id include jobs from other consoles,
    // and keeps the whole-file write below from dropping them.
    adopt_written_jobs(*state.jobs, job_file);
    auto& jobs = state.jobs->value;
    std::uint64_t newest = 0;
    for (const auto& job : jobs) {
      // Both link and crate must match, so one link may be queued for two crates, and a canceled
      // or finished job does not block a new one.
      if (job.source_url == source_url && job.crate_name == *crate && is_open(job.status)) {
        return Error{"This import is already queued for this crate"};
      }
      newest = std::max(newest, job.id);
    }
    // With the clock at 5000 and the newest id 5000, the new id is 5001; with the newest at 4000
    // it is 5000. A clock set back therefore still gives a rising id.
    id = std::max(now_ms(), newest + 1);
    ImportJob job{id, source_url, title, *crate, "queued", "Queued " + std::to_string(items.size()) + " tracks",
                  id, {}};
    for (const auto& selection : items) {
      job.items.push_back({selection.id, selection.title, selection.url, selection.duration, "pending", 0, {}, {}, {}});
    }
    jobs.push_back(std::move(job));
    // Marked before the write, because adopt_written_jobs keeps this console's version of changed
    // jobs. A successful write clears the mark.
    state.jobs->changed.insert(id);
    // A failed save keeps the job in memory for the next save, and starts nothing.
    if (auto saved = write_job_file(*state.jobs, job_file); !saved) return std::move(saved).take_error();
    next = take_next_queued(*state.jobs);
  }
  // The job started here is the one the queue names, which need not be the one just added; the
  // caller gets the new job's id either way.
  if (next) start_worker(state.jobs, state.children, app, *next);
  return id;
}

std::vector<ImportJob> import_jobs(AppState& state) {
  // The copy is made before the guard is released, so the caller can read it without the lock.
  std::lock_guard guard(state.jobs->lock);
  return state.jobs->value;
}

Status pause_import(AppState& state, AppHandle& app, std::uint64_t id) {
  stop_job(state, app, id, "paused", "Paused — partial download preserved");
  return {};
}

Status cancel_import(AppState& state, AppHandle& app, std::uint64_t id) {
  stop_job(state, app, id, "canceled", "Canceled");
  return {};
}

Status resume_import(AppState& state, AppHandle& app, std::uint64_t id) {
  std::optional<std::uint64_t> next;
  {
    std::lock_guard guard(state.jobs->lock);
    for (auto& job : state.jobs->value) {
      if (job.id != id) continue;
      // A job in any other status keeps its status and items. Within a resumed job only failed
      // items go back to pending: of one complete, one failed and one pending item, the failed one
      // alone changes.
      if (job.status == "canceled" || job.status == "partial" || job.status == "paused") {
        job.status = "queued";
        job.message = "Resuming remaining tracks";
        for (auto& item : job.items) {
          if (item.status != "failed") continue;
          item.status = "pending";
          item.progress = 0;
        }
      }
      save_and_announce(*state.jobs, app, job);  // also when nothing changed
      break;
    }
    // Asked even when no job matched the id, so a resume also nudges a queue that has work
    // waiting.
    next = take_next_queued(*state.jobs);
  }
  if (next) start_worker(state.jobs, state.children, app, *next);
  return {};
}

}  // namespace corvalane::online_import

namespace corvalane::args {

// Fields are read in turn and the first one that fails ends the reading with its error. The
// duration may be absent; the star on it unwraps the result and leaves the optional inside.
Result<online_import::ImportSelection> Reader<online_import::ImportSelection>::read(const Json& value) {
  auto fields = RecordFields::open(value, "ImportSelection");
  if (!fields) return std::move(fields).take_error();
  online_import::ImportSelection selection;
  auto id = fields->required<std::string>("id");
  if (!id) return std::move(id).take_error();
  auto title = fields->required<std::string>("title");
  if (!title) return std::move(title).take_error();
  auto url = fields->required<std::string>("url");
  if (!url) return std::move(url).take_error();
  auto duration = fields->optional<double>("duration");
  if (!duration) return std::move(duration).take_error();
  return online_import::ImportSelection{std::move(*id), std::move(*title), std::move(*url), *duration};
}

}  // namespace corvalane::args
