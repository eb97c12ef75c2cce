#include "app/job_recovery.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/library_root.hpp"
#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {
namespace {

using online_import::ImportJob;

bool is_interrupted(const std::string& status) {
  return status == "downloading" || status == "processing" || status == "queued";
}

// Writes a file that must not exist yet; a failed write leaves nothing.
// EEXIST (the name is taken) is told apart from other failures.
Status write_new_file(const std::filesystem::path& path, const std::string& bytes, bool& name_taken) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  name_taken = fd.get() < 0 && errno == EEXIST;
  if (fd.get() < 0) return system_error(errno);
  Status written = write_all(fd.get(), bytes);
  if (written && fd.close() != 0) written = system_error(errno);
  if (!written) ::unlink(path.c_str());
  return written;
}

// Keeps the bytes of a job file that no longer parses: the first free name
// of ".unreadable", ".unreadable.2", …, unless one already holds these bytes.
void keep_unreadable_copy(const std::filesystem::path& job_file, const std::string& bytes, const std::string& why) {
  const std::string base = job_file.string() + ".unreadable";
  for (int attempt = 1; attempt < 100; ++attempt) {
    const std::filesystem::path copy = attempt == 1 ? base : base + "." + std::to_string(attempt);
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

}  // namespace

void recover_interrupted_jobs(std::vector<ImportJob>& jobs) {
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
  }
}

std::vector<ImportJob> load_jobs_at_start() {
  auto library = root();
  if (!library) return {};
  const auto job_file = *library / online_import::kJobFileName;
  auto bytes = read_regular_file(job_file);
  if (!bytes) {
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(job_file, ignored))) {
      std::fprintf(stderr,
                   "[import] the import job list could not be read (%s); the next change of a job replaces it\n",
                   bytes.error().c_str());
    }
    return {};  // missing: a first run
  }
  auto jobs = online_import::parse_job_list(*bytes);
  if (!jobs) {
    keep_unreadable_copy(job_file, *bytes, jobs.error());
    return {};
  }
  recover_interrupted_jobs(*jobs);
  (void)online_import::persist(*jobs);  // rewritten at every start; a failure leaves the old file
  return std::move(jobs).value();
}

}  // namespace corvalane
