/*
 * Keeps the in-memory job list and the shared job file in step across processes. persist takes the
 * file lock, merges what others wrote, then replaces the file with the whole list. The merge has
 * to precede the write, or jobs known only to the file would be lost. A stamp of the last file
 * read or written lets the merge skip an unchanged file.
 */
#include "online_import/job_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "common/atomic_file.hpp"
#include "common/unique_fd.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "online_import/import_job.hpp"

namespace corvalane::online_import {

// Uses lstat, so a link is stamped as itself and not as its target. Seconds and nanoseconds are
// joined into one number: 5 s and 7 ns become 5,000,000,007.
std::optional<JobFileStamp> job_file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return JobFileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::int64_t>(info.st_size),
                      static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void adopt_written_jobs(JobListState& jobs, const std::filesystem::path& job_file) {
  // Every write renames a new file in: the same stamp is the file this console left.
  const auto stamp = job_file_stamp(job_file);
  if (!stamp || stamp == jobs.written) return;
  // Never through a link, never a file too large to be ours.
  UniqueFd fd(::open(job_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // The checks run on the open descriptor, so the file examined is the file read. Opening without
  // blocking keeps a named pipe from hanging the call before the regular-file test turns it away.
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kJobFileLimit) {
    return;
  }
  auto bytes = read_open_file(fd.get(), static_cast<std::size_t>(info.st_size));
  if (!bytes) return;
  auto listed = parse_job_list(*bytes);
  if (!listed) return;  // the next write replaces what nobody can read
  // Noted only once the list has parsed, so a file that failed to read or parse is tried again
  // next time.
  jobs.written = stamp;
  auto& mine = jobs.value;
  // The merge adds and replaces but does not remove: a job absent from the file stays in memory.
  // The id is copied first because the job is moved from below.
  for (auto& theirs : *listed) {
    const auto id = theirs.id;
    auto same = std::find_if(mine.begin(), mine.end(), [id](const ImportJob& job) { return job.id == id; });
    if (same == mine.end()) {
      // Creation order: after every job created no later.
      auto at = std::find_if(mine.begin(), mine.end(),
                             [&](const ImportJob& job) { return job.created_at > theirs.created_at; });
      // With jobs created at 10 and 30, one from 20 goes before 30; one from 30 goes after it.
      mine.insert(at, std::move(theirs));
      jobs.foreign.insert(id);
    } else if (!jobs.changed.contains(id) && !jobs.workers.contains(id) && !(*same == theirs)) {
      *same = std::move(theirs);
      jobs.foreign.insert(id);
    }
  }
}

Status write_job_file(JobListState& jobs, const std::filesystem::path& job_file) {
  auto written = replace_file(job_file, job_list_text(jobs.value));
  if (!written) return written;
  // Reached only after a successful replacement. On failure the marks and the old stamp stay, so
  // local changes still win the next merge.
  jobs.changed.clear();
  jobs.written = job_file_stamp(job_file);
  return {};
}

Status persist(JobListState& jobs) {
  auto library = root();
  if (!library) return std::move(library).take_error();
  const library::LibraryFileLock held(*library);
  const auto job_file = *library / kJobFileName;
  adopt_written_jobs(jobs, job_file);
  return write_job_file(jobs, job_file);
}

}  // namespace corvalane::online_import
