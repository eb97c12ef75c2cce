// The application state the shell keeps for the whole run and hands to the
// import commands and the import worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "online_import/import_job.hpp"

namespace corvalane {

namespace online_import {
class DownloaderProcess;  // the running downloader of one job
}

// A value behind its own lock. C++ locks do not poison: a thread that throws
// while holding one releases it on unwinding.
template <class T>
struct Locked {
  std::mutex lock;
  T value;
};

// The job list, and the ids of the jobs whose worker thread is alive: both
// under the job-list lock, so that no job ever gets a second worker.
struct JobListState : Locked<std::vector<online_import::ImportJob>> {
  std::set<std::uint64_t> workers;
};

struct AppState {
  using JobList = std::vector<online_import::ImportJob>;
  using ChildMap = std::map<std::uint64_t, std::shared_ptr<online_import::DownloaderProcess>>;

  std::shared_ptr<JobListState> jobs = std::make_shared<JobListState>();
  std::shared_ptr<Locked<ChildMap>> children = std::make_shared<Locked<ChildMap>>();
};

}  // namespace corvalane
