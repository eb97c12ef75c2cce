// The job file shared by every console on one library: read, merged and
// written whole under the library's lock across processes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "app/app_state.hpp"
#include "common/result.hpp"

namespace corvalane::online_import {

// A job file larger than this is no list of ours.
inline constexpr std::uint64_t kJobFileLimit = std::uint64_t{64} * 1024 * 1024;

// Which version of the file lies at `path` now; nothing when there is none.
std::optional<JobFileStamp> job_file_stamp(const std::filesystem::path& path);

// With the library's file lock held: takes in the jobs another console wrote
// since this one last read or wrote the file. A job this console changed
// since, or runs, keeps its own version.
void adopt_written_jobs(JobListState& jobs, const std::filesystem::path& job_file);

// With the library's file lock held: writes the whole list and notes it.
Status write_job_file(JobListState& jobs, const std::filesystem::path& job_file);

// Both, under the library's file lock; callers hold the job-list lock.
Status persist(JobListState& jobs);

}  // namespace corvalane::online_import
