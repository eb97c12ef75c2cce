// The import job list as a new run finds it: read from the job file, with
// the jobs that the last run left queued or running marked paused.
#pragma once

#include <cstdint>
#include <vector>

#include "app/app_state.hpp"
#include "online_import/import_job.hpp"

namespace corvalane {

inline constexpr char kInterruptedMessage[] = "Interrupted previously — ready to resume";

// Marks queued, processing and downloading jobs paused with the interrupted
// message; their processing or downloading items become pending at 0 %.
// True when any job was changed.
bool recover_interrupted_jobs(std::vector<online_import::ImportJob>& jobs);

// Reads and repairs the job file, and writes it back when the repair changed
// something (a failure to write is ignored). Without a root, a job file or a
// list that parses, the list is empty and the file is left as it is; a file
// that does not parse is first copied aside, once, so that the next change
// of a job cannot lose it; a link in its place is not read; a file over
// kJobFileLimit is moved aside unread. All of it under the library's file
// lock; then the partial downloads of unfinished items lose their unfinished
// conversions (see sweep_partial_downloads).
void load_jobs_at_start(JobListState& jobs);
// The same, for a list of its own.
std::vector<online_import::ImportJob> load_jobs_at_start();

}  // namespace corvalane
