// The application state the shell keeps for the whole run and hands to the
// import commands and the import worker.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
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

// Which version of the job file a console last read or wrote.
struct JobFileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const JobFileStamp&) const = default;
};

// The job list, and the ids of the jobs whose worker thread is alive: both
// under the job-list lock, so that no job ever gets a second worker. Other
// consoles on the same library share the job file: what this one changed
// since its last write wins over their versions, and the jobs it took from
// them are theirs to run.
struct JobListState : Locked<std::vector<online_import::ImportJob>> {
  std::set<std::uint64_t> workers;
  std::set<std::uint64_t> changed;  // since the job file was last written here
  std::set<std::uint64_t> foreign;  // last written by another console
  std::optional<JobFileStamp> written;
};

struct AppState {
  using JobList = std::vector<online_import::ImportJob>;
  using ChildMap = std::map<std::uint64_t, std::shared_ptr<online_import::DownloaderProcess>>;

  std::shared_ptr<JobListState> jobs = std::make_shared<JobListState>();
  // What the start-up pass did with folder imports a kill cut short, one line
  // each; written before the first command runs and only read after.
  std::vector<std::string> interrupted_imports;
  std::shared_ptr<Locked<ChildMap>> children = std::make_shared<Locked<ChildMap>>();
};

}  // namespace corvalane
