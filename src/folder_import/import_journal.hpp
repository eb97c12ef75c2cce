// The hidden journal of one folder import: which files it put into its crate,
// so that an import cut short (the console killed, the power gone) is either
// finished or undone at the next start, and nobody else's files are touched.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace corvalane::folder_import {

// One line of JSON per fact, appended as it happens:
//   {"newCrate":true|false}           the folder was made by this import
//   {"placing":NAME,"inode":N}        a whole copy is about to take NAME
//   {"copiedAll":true}                every file is in; the order comes next
// The inode tells the import's own file from one that took the name first.
class ImportJournal {
 public:
  // Creates a journal in `folder` (exclusively, never through a link) and
  // holds its lock while the object lives, so that no start-up takes a live
  // import for an interrupted one.
  static Result<ImportJournal> begin(const std::filesystem::path& folder, bool new_crate);

  ImportJournal(ImportJournal&&) = default;
  ImportJournal& operator=(ImportJournal&&) = default;

  // Returns 0 or the errno of the failed write.
  [[nodiscard]] int placing(std::string_view name, ino_t inode);
  [[nodiscard]] int copied_all();

  // The folder that holds the journal was renamed.
  void moved_to(const std::filesystem::path& folder);
  const std::filesystem::path& path() const { return path_; }

  // Removes the journal: the import is complete, or undone.
  void end();

 private:
  ImportJournal(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  [[nodiscard]] int append(const std::string& line);

  UniqueFd fd_{-1};
  std::filesystem::path path_;
};

// What a journal says.
struct JournalRecord {
  bool new_crate = false;
  bool copied_all = false;
  std::vector<std::pair<std::string, ino_t>> placed;  // in copy order
};

// Reads a journal's text; lines that do not read are skipped.
JournalRecord read_journal(std::string_view text);

// ".corvalane-import-<uuid>.journal"
bool is_journal_name(std::string_view name);

// True when `folder/name` is the file a journal placed: the same inode.
bool is_placed_file(const std::filesystem::path& folder, const std::string& name, ino_t inode);

// A crate folder that holds nothing but `journal` is removed with it: first
// renamed to a hidden name (so no kill leaves an empty crate in view), then
// emptied and removed. Anything else in it keeps the folder, and the journal
// is removed alone. True when the folder went.
bool remove_journal_and_empty_crate(const std::filesystem::path& folder, const std::filesystem::path& journal);

// The hidden folder a new crate is prepared in before it takes its name.
inline constexpr std::string_view kNewCratePrefix = ".corvalane-new-crate-";

}  // namespace corvalane::folder_import
