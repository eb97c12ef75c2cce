#include "folder_import/copy_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "folder_import/cancel.hpp"
#include "folder_import/import_journal.hpp"
#include "library/file_moves.hpp"
#include "library/library_lock.hpp"
#include "library/names.hpp"
#include "library/order_file.hpp"

namespace corvalane::folder_import {
namespace {

namespace fs = std::filesystem;

// Names found taken while copying one file before giving up on it.
constexpr int kMaxNameAttempts = 1000;

// The name a source is copied under, or nothing when it may not name a new
// track (not UTF-8, "/", ":", a backslash, control characters).
std::optional<std::string> usable_name(const fs::path& source) {
  auto name = library::new_entry_name(source.filename().string());
  if (!name) return std::nullopt;
  return std::move(*name);
}

// The first of name, "stem (2).ext", "stem (3).ext" … not in `taken`.
std::string free_candidate(const std::string& name, const std::unordered_set<std::string>& taken) {
  const auto [stem, suffix] = split_extension(name);
  std::string candidate = name;
  for (int counter = 2; taken.contains(lower_case_utf8(candidate)); ++counter) {
    candidate = stem;
    candidate += " (" + std::to_string(counter) + ")";
    candidate += suffix;
  }
  return candidate;
}

class CopiedFiles {
 public:
  explicit CopiedFiles(fs::path folder) : folder_(std::move(folder)) {}
  void add(std::string name, ino_t inode) { files_.emplace_back(std::move(name), inode); }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& file : files_) names.push_back(file.first);
    return names;
  }
  std::size_t size() const { return files_.size(); }
  // Removes every copy that is still the import's own (a file moved in under
  // a copy's name after it was moved out stays); what cannot be removed stays.
  Error roll_back(Error failure) {
    for (const auto& [name, inode] : files_) {
      if (is_placed_file(folder_, name, inode)) ::unlink((folder_ / name).c_str());
    }
    files_.clear();
    return failure;
  }

 private:
  fs::path folder_;
  std::vector<std::pair<std::string, ino_t>> files_;
};

}  // namespace

std::pair<std::string, std::string> split_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

Result<std::size_t> copy_files(const SourceList& sources, const fs::path& crate_folder, const std::string& crate_name,
                               const std::string& id, const ProgressSink& progress, const SteadyClock& clock) {
  auto journal = ImportJournal::begin(crate_folder, false);
  if (!journal) return std::move(journal).take_error();
  auto copied = copy_files(sources, crate_folder, crate_name, id, progress, clock, *journal);
  journal->end();
  return copied;
}

Result<std::size_t> copy_files(const SourceList& sources, const fs::path& crate_folder, const std::string& crate_name,
                               const std::string& id, const ProgressSink& progress, const SteadyClock& clock,
                               ImportJournal& journal) {
  auto existing = library::crate_track_files(crate_folder);
  if (!existing) return std::move(existing).take_error();
  std::unordered_set<std::string> taken;
  for (const auto& name : *existing) taken.insert(lower_case_utf8(name));

  std::uint64_t total = 0;
  for (const Source& source : sources) total += source.size;
  ImportProgress record;
  record.id = id;
  record.crate_name = crate_name;
  record.total_bytes = total == 0 ? 1 : total;
  record.state = "downloading";
  progress(record);
  ProgressThrottle throttle(kProgressInterval, clock);

  CopiedFiles copied(crate_folder);
  for (const Source& source : sources) {
    if (cancelled().contains(id)) return copied.roll_back(Error{"cancelled"});
    const auto name = usable_name(source.path);
    if (!name) continue;
    for (int attempt = 1;; ++attempt) {
      const std::string candidate = free_candidate(*name, taken);
      taken.insert(lower_case_utf8(candidate));
      // Never onto an entry that is there: a file that appeared meanwhile, or
      // a link planted under the name, only moves the copy to the next name.
      // Unsynced, like a plain copy: the sources stay where they are. The
      // journal learns of each copy before it takes its name, so a run cut
      // short between the two can still tell its own file.
      ino_t inode = 0;
      const int failure =
          library::copy_into_new_file(source.path, crate_folder / candidate, Durability::cached, [&](ino_t placed) {
            inode = placed;
            return journal.placing(candidate, placed);
          });
      if (failure == EEXIST && attempt < kMaxNameAttempts) continue;
      if (failure != 0) return copied.roll_back(Error{"Couldn't copy " + *name + ": " + system_error_text(failure)});
      copied.add(candidate, inode);
      break;
    }
    record.received += source.size;
    if (throttle.due()) progress(record);
  }

  if (const int failure = journal.copied_all()) return copied.roll_back(system_error(failure));
  Status ordered = [&] {
    std::lock_guard guard(library::library_lock());
    return library::extend_track_order(crate_folder, copied.names());
  }();
  if (!ordered) return copied.roll_back(std::move(ordered).take_error());

  record.state = "done";
  record.received = record.total_bytes;
  progress(record);
  return copied.size();
}

}  // namespace corvalane::folder_import
