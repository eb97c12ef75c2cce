#include "online_import/import_queue.hpp"

#include <mutex>

#include "online_import/downloader_process.hpp"
#include "online_import/job_file.hpp"

namespace corvalane::online_import {

void save_and_announce(JobListState& jobs, AppHandle& app, const ImportJob& job) {
  // Changed here: this console's version wins, and the job is this console's to run.
  jobs.changed.insert(job.id);
  jobs.foreign.erase(job.id);
  // Taken first: the save may add other consoles' jobs to the list, and `job` may move with it.
  auto payload = to_json(job);
  (void)persist(jobs);  // the list in memory stays authoritative; the next change tries again
  (void)app.emit(kImportEvent, payload);
}

void update_job(JobListState& jobs, AppHandle& app, std::uint64_t id, const std::function<void(ImportJob&)>& change) {
  std::lock_guard guard(jobs.lock);
  for (auto& job : jobs.value) {
    if (job.id != id) continue;
    change(job);
    save_and_announce(jobs, app, job);
    return;
  }
}

std::optional<std::uint64_t> take_next_queued(JobListState& jobs) {
  // Jobs another console wrote are its own to run or wait for.
  for (const auto& job : jobs.value) {
    if ((job.status == "processing" || job.status == "downloading") && !jobs.foreign.contains(job.id))
      return std::nullopt;
  }
  for (auto& job : jobs.value) {
    if (job.status != "queued" || jobs.foreign.contains(job.id)) continue;
    // A quick pause and resume queued it again while its stopped worker
    // finishes: that worker starts the queue again as it ends.
    if (jobs.workers.contains(job.id)) return std::nullopt;
    job.status = "processing";
    job.message = "Preparing download";
    jobs.workers.insert(job.id);
    return job.id;
  }
  return std::nullopt;
}

void start_next_queued(const JobsRef& jobs, const ChildrenRef& children, AppHandle& app) {
  std::optional<std::uint64_t> next;
  {
    std::lock_guard guard(jobs->lock);
    next = take_next_queued(*jobs);
  }
  if (next) start_worker(jobs, children, app, *next);
}

void stop_child(std::uint64_t id, Locked<AppState::ChildMap>& children) {
  std::lock_guard guard(children.lock);
  auto entry = children.value.find(id);
  if (entry == children.value.end()) return;
  entry->second->mark_stopped();
  entry->second->kill_group();
}

void stop_all_children(Locked<AppState::ChildMap>& children) {
  std::lock_guard guard(children.lock);
  for (auto& [id, child] : children.value) {
    child->mark_stopped();
    child->kill_group();
  }
}

}  // namespace corvalane::online_import
