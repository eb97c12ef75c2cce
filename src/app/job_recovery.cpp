#include "app/job_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/temporary_file.hpp"
#include "common/unique_fd.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "online_import/job_file.hpp"
#include "online_import/partial_files.hpp"

namespace corvalane {
namespace {

using online_import::ImportJob;

bool is_interrupted(const std::string& status) {
  return status == "downloading" || status == "processing" || status == "queued";
}

// The names a job file is kept under: ".unreadable", ".unreadable.2", …
std::filesystem::path aside_name(const std::filesystem::path& job_file, int attempt) {
  const std::string base = job_file.string() + ".unreadable";
  return attempt == 1 ? base : base + "." + std::to_string(attempt);
}
constexpr int kAsideNames = 99;

// Writes a file that must not exist yet, whole or not at all. EEXIST (the
// name is taken) is told apart from other failures.
Status write_new_file(const std::filesystem::path& path, const std::string& bytes, bool& name_taken) {
  name_taken = false;
  TemporaryFile temporary;
  if (const int failure = temporary.create(path.parent_path(), path.filename().native(), 0600)) {
    return system_error(failure);
  }
  if (auto written = write_all(temporary.fd(), bytes); !written) return written;
  const int failure = temporary.place(path, Placement::no_replace);
  name_taken = failure == EEXIST;
  if (failure != 0) return system_error(failure);
  return {};
}

// Keeps the bytes of a job file that no longer parses: the first free name
// of ".unreadable", ".unreadable.2", …, unless one already holds these bytes.
void keep_unreadable_copy(const std::filesystem::path& job_file, const std::string& bytes, const std::string& why) {
  for (int attempt = 1; attempt <= kAsideNames; ++attempt) {
    const std::filesystem::path copy = aside_name(job_file, attempt);
    if (auto existing = read_regular_file(copy); existing) {
      if (*existing == bytes) return;
      continue;
    }
    bool name_taken = false;
    const Status written = write_new_file(copy, bytes, name_taken);
    if (written) {
      std::fprintf(stderr, "[import] the import job list could not be read (%s); kept it as %s\n", why.c_str(),
                   copy.filename().c_str());
      return;
    }
    if (!name_taken) {
      std::fprintf(stderr, "[import] the import job list could not be read (%s) nor copied aside: %s\n", why.c_str(),
                   written.error().c_str());
      return;
    }
  }
}

// A job file too large to be ours is moved, unread, to the first free name.
void set_aside_unread(const std::filesystem::path& job_file) {
  for (int attempt = 1; attempt <= kAsideNames; ++attempt) {
    const std::filesystem::path aside = aside_name(job_file, attempt);
    const int failure = rename_no_replace(job_file, aside);
    if (failure == 0) {
      std::fprintf(stderr, "[import] the import job list is larger than 64 MiB; set it aside unread as %s\n",
                   aside.filename().c_str());
      return;
    }
    if (failure != EEXIST) {
      std::fprintf(stderr, "[import] the import job list is larger than 64 MiB and could not be set aside: %s\n",
                   system_error_text(failure).c_str());
      return;
    }
  }
}

}  // namespace

bool recover_interrupted_jobs(std::vector<ImportJob>& jobs) {
  bool changed = false;
  for (auto& job : jobs) {
    if (!is_interrupted(job.status)) continue;
    job.status = "paused";
    job.message = kInterruptedMessage;
    for (auto& item : job.items) {
      if (item.status == "processing" || item.status == "downloading") {
        item.status = "pending";
        item.progress = 0;
      }
    }
    changed = true;
  }
  return changed;
}

namespace {

// The job file as the last run left it, or nothing: see load_jobs_at_start.
std::optional<std::vector<ImportJob>> read_job_file(const std::filesystem::path& job_file) {
  // O_NOFOLLOW: a link in the job file's place is never read through (it
  // could name any file the user can read, which the set-aside copy would
  // then bring into the library). It counts as unreadable, and the next
  // change of a job replaces the link itself, never what it points to.
  UniqueFd fd(::open(job_file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  const int open_failure = fd.get() < 0 ? errno : 0;
  struct stat info {};
  if (open_failure == ENOENT) return std::nullopt;  // a first run
  int failure = open_failure;
  if (failure == 0 && ::fstat(fd.get(), &info) != 0) failure = errno;
  if (failure == 0 && !S_ISREG(info.st_mode)) failure = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  if (failure == ELOOP) {
    std::fprintf(stderr,
                 "[import] the import job list is a symbolic link and was not read; the next change of a job replaces "
                 "the link\n");
    return std::nullopt;
  }
  if (failure != 0) {
    std::fprintf(stderr, "[import] the import job list could not be read (%s); the next change of a job replaces it\n",
                 system_error_text(failure).c_str());
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > online_import::kJobFileLimit) {
    set_aside_unread(job_file);
    return std::nullopt;
  }
  auto bytes = read_open_file(fd.get(), static_cast<std::size_t>(info.st_size));
  if (!bytes) {
    std::fprintf(stderr, "[import] the import job list could not be read (%s); the next change of a job replaces it\n",
                 bytes.error().c_str());
    return std::nullopt;
  }
  auto jobs = online_import::parse_job_list(*bytes);
  if (!jobs) {
    keep_unreadable_copy(job_file, *bytes, jobs.error());
    return std::nullopt;
  }
  return std::move(jobs).value();
}

}  // namespace

void load_jobs_at_start(JobListState& jobs) {
  auto library = root();
  if (!library) return;
  const auto job_file = *library / online_import::kJobFileName;
  // Another console on this library may be writing it: read, repair and write back as one step.
  const library::LibraryFileLock held(*library);
  const auto stamp = online_import::job_file_stamp(job_file);
  auto listed = read_job_file(job_file);
  if (!listed) return;
  jobs.value = std::move(*listed);
  jobs.written = stamp;
  // Written back only when the repair changed something; a failure leaves the old file.
  if (recover_interrupted_jobs(jobs.value)) {
    for (const auto& job : jobs.value) jobs.changed.insert(job.id);
    (void)online_import::write_job_file(jobs, job_file);
  }
  // Nothing runs yet: what a cut conversion left must not pass for a finished track.
  online_import::sweep_partial_downloads(*library, jobs.value);
}

std::vector<ImportJob> load_jobs_at_start() {
  JobListState jobs;
  load_jobs_at_start(jobs);
  return std::move(jobs.value);
}

}  // namespace corvalane
