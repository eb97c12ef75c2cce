// The queue of import jobs: one worker at a time takes the first queued job
// and downloads its pending items one by one, reporting through the job
// list, the job file and the "corvalane-import" event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "online_import/import_job.hpp"

namespace corvalane::online_import {

using JobsRef = std::shared_ptr<JobListState>;
using ChildrenRef = std::shared_ptr<Locked<AppState::ChildMap>>;

inline constexpr char kImportEvent[] = "corvalane-import";
// Free space every import keeps: 150 MiB (also the worker's pause message).
inline constexpr std::uint64_t kSpaceReserve = 157'286'400;
inline constexpr char kLowSpaceMessage[] = "Paused — less than 150 MB disk space available";

// Changes one job, saves the list and announces the job, all under the
// job-list lock. A missing job changes nothing.
void update_job(JobListState& jobs, AppHandle& app, std::uint64_t id, const std::function<void(ImportJob&)>& change);

// Saves the list and sends the job; the caller holds the job-list lock. The
// save may insert jobs other consoles wrote: references into the list do
// not outlive it.
void save_and_announce(JobListState& jobs, AppHandle& app, const ImportJob& job);

// With the job-list lock held: when no job is processing or downloading and
// the first queued job has no worker alive, marks it "processing", counts
// its worker as alive and returns its id for `start_worker`.
std::optional<std::uint64_t> take_next_queued(JobListState& jobs);

// Starts the worker thread of a job taken by `take_next_queued`.
void start_worker(const JobsRef& jobs, const ChildrenRef& children, AppHandle& app, std::uint64_t id);

// Both steps above, taking the lock itself.
void start_next_queued(const JobsRef& jobs, const ChildrenRef& children, AppHandle& app);

// Kills the job's downloader with its whole process group and marks the run
// stopped, so the worker drops its outcome.
void stop_child(std::uint64_t id, Locked<AppState::ChildMap>& children);

// Kills every running downloader's group: the console is quitting.
void stop_all_children(Locked<AppState::ChildMap>& children);

}  // namespace corvalane::online_import
