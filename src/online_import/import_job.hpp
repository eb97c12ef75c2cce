// Import jobs and their tracks as the job file, the import event and the
// `import_jobs` answer carry them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::online_import {

inline constexpr std::string_view kJobFileName = ".corvalane-import-jobs.json";

// Fields in the order they are written.
struct ImportItem {
  std::string id;
  std::string title;
  std::string url;
  std::optional<double> duration;
  std::string status;
  float progress = 0;
  std::optional<std::uint64_t> eta_seconds;
  std::optional<std::string> file;
  std::optional<std::string> error;

  bool operator==(const ImportItem&) const = default;
};

struct ImportJob {
  std::uint64_t id = 0;  // equal to created_at
  std::string source_url;
  std::string title;
  std::string crate_name;
  std::string status;
  std::string message;
  std::uint64_t created_at = 0;
  std::vector<ImportItem> items;

  bool operator==(const ImportJob&) const = default;
};

OrderedJson to_json(const ImportItem& item);
OrderedJson to_json(const ImportJob& job);
OrderedJson to_json(const std::vector<ImportJob>& jobs);

// Reads a job file strictly: a missing required key, a key given twice, a
// value of the wrong type or text that is not JSON refuses the whole list.
Result<std::vector<ImportJob>> parse_job_list(std::string_view text);

// The job file's bytes: two-space pretty JSON, "[]" when empty.
std::string job_list_text(const std::vector<ImportJob>& jobs);

}  // namespace corvalane::online_import
