/*
 * Keeps a record of one import on disk and reads it back. Facts are appended one line at a time
 * while a file lock is held, and the file is removed when the import ends, so a journal found
 * unlocked speaks for an import cut short. Recovery parses the same lines and compares each noted
 * inode with what now lies under that name.
 */
#include "folder_import/import_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/atomic_file.hpp"
#include "common/json_text.hpp"
#include "common/system_error.hpp"
#include "common/uuid.hpp"
#include "library/folder_entries.hpp"
#include "library/library_lock.hpp"

namespace corvalane::folder_import {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kJournalPrefix = ".corvalane-import-";
constexpr std::string_view kJournalSuffix = ".journal";

}  // namespace

Result<ImportJournal> ImportJournal::begin(const fs::path& folder, bool new_crate) {
  fs::path path = folder / (std::string(kJournalPrefix) + random_uuid() + std::string(kJournalSuffix));
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return system_error(errno);
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    const int failure = errno;
    ::unlink(path.c_str());
    return system_error(failure);
  }
  ImportJournal journal(std::move(fd), std::move(path));
  if (const int failure = journal.append(json_text(Json{{"newCrate", new_crate}}))) {
    journal.end();
    return system_error(failure);
  }
  return journal;
}

int ImportJournal::append(const std::string& line) {
  // One write of one line: a killed process leaves whole lines only.
  auto written = write_all(fd_.get(), line + "\n");
  return written ? 0 : EIO;
}

// The line is written before the name is taken, so it may speak for a copy that never got there.
// If Intro.mp3 turns out to be taken, lines for both Intro.mp3 and Intro (2).mp3 remain, and
// is_placed_file drops the first by its inode.
int ImportJournal::placing(std::string_view name, ino_t inode) {
  return append(json_text(Json{{"placing", std::string(name)}, {"inode", static_cast<std::uint64_t>(inode)}}));
}

int ImportJournal::copied_all() { return append(json_text(Json{{"copiedAll", true}})); }

// The open descriptor and its lock stay with the file through the rename; only the path used to
// remove it has to change.
void ImportJournal::moved_to(const fs::path& folder) { path_ = folder / path_.filename(); }

// The name goes before the lock does, so no start-up finds the journal unlocked in between.
void ImportJournal::end() {
  if (fd_.get() < 0) return;
  ::unlink(path_.c_str());
  (void)fd_.close();
}

JournalRecord read_journal(std::string_view text) {
  JournalRecord record;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A last line without a newline uses up the text: npos + 1 would wrap to 0 and read the same
    // line for ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const Json fact = Json::parse(line, nullptr, /*allow_exceptions=*/false);
    if (!fact.is_object()) continue;
    if (const auto found = fact.find("newCrate"); found != fact.end() && found->is_boolean()) {
      record.new_crate = found->get<bool>();
    } else if (const auto all = fact.find("copiedAll"); all != fact.end() && all->is_boolean()) {
      record.copied_all = all->get<bool>();
    } else if (const auto name = fact.find("placing"), inode = fact.find("inode");
               name != fact.end() && name->is_string() && inode != fact.end() && inode->is_number_unsigned()) {
      record.placed.emplace_back(name->get<std::string>(), static_cast<ino_t>(inode->get<std::uint64_t>()));
    }
  }
  return record;
}

bool is_journal_name(std::string_view name) {
  // With 18 characters of prefix and 8 of suffix, a name needs at least 27; what stands between
  // them is not checked.
  return name.size() > kJournalPrefix.size() + kJournalSuffix.size() && name.starts_with(kJournalPrefix) &&
         name.ends_with(kJournalSuffix);
}

bool is_placed_file(const fs::path& folder, const std::string& name, ino_t inode) {
  struct stat info {};
  return ::lstat((folder / name).c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_ino == inode;
}

bool remove_journal_and_empty_crate(const fs::path& folder, const fs::path& journal) {
  // Moves into the crate take the library lock: none lands between the look
  // and the rename.
  std::lock_guard guard(library::library_lock());
  auto names = library::folder_entry_names(folder, library::ReadErrors::fail);
  if (!names || names->size() != 1 || (*names)[0] != journal.filename().native()) {
    ::unlink(journal.c_str());
    return false;
  }
  // Recovery looks for this prefix, so a folder left here by a kill is cleared at the next start.
  const fs::path hidden = folder.parent_path() / (std::string(kNewCratePrefix) + random_uuid());
  if (::rename(folder.c_str(), hidden.c_str()) != 0) {
    ::unlink(journal.c_str());
    return false;
  }
  ::unlink((hidden / journal.filename()).c_str());
  return ::rmdir(hidden.c_str()) == 0;
}

}  // namespace corvalane::folder_import
