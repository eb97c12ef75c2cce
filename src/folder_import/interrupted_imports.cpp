/*
 * Walks the folders of the library root and settles each import whose journal was left behind. A
 * folder still under its hidden preparation name is cleared away; in other folders each journal is
 * locked, read and acted on. The copiedAll line decides the direction: with it the crate's order
 * is extended, without it the copies are removed. Journals locked by a running import are passed
 * over, and each settled import yields a note.
 */
#include "folder_import/interrupted_imports.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "common/atomic_file.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "folder_import/import_journal.hpp"
#include "library/folder_entries.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "library/order_file.hpp"

namespace corvalane::folder_import {
namespace {

namespace fs = std::filesystem;

// The journal's text, when no running import holds it. The lock stays taken
// while `fd` is open.
std::optional<std::string> take_abandoned(const fs::path& journal, UniqueFd& fd) {
  // Without O_NONBLOCK a FIFO under a journal's name would hold up the start; opened this way, it
  // is turned down by the check for a regular file.
  fd = UniqueFd(::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
  auto text = read_open_file(fd.get(), static_cast<std::size_t>(info.st_size));
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::string quoted(const fs::path& folder) { return "\"" + lossy_utf8(folder.filename().native()) + "\""; }

// Finishes or undoes the import one journal speaks for.
std::optional<std::string> recover(const fs::path& folder, const fs::path& journal) {
  // Lives until the function returns, so the lock covers the whole recovery and no second process
  // works on the same journal.
  UniqueFd held{-1};
  const auto text = take_abandoned(journal, held);
  if (!text) return std::nullopt;
  const JournalRecord record = read_journal(*text);

  std::vector<std::string> own;
  for (const auto& [name, inode] : record.placed) {
    // Names whose inode differs belong to someone else and are left out; a name noted twice counts
    // once, at its first place in copy order.
    if (is_placed_file(folder, name, inode) && std::find(own.begin(), own.end(), name) == own.end()) {
      own.push_back(name);
    }
  }
  if (record.copied_all) {
    Status ordered = [&] {
      std::lock_guard guard(library::library_lock());
      return library::extend_track_order(folder, own);
    }();
    // The journal is kept here, which is what lets the next start try again.
    if (!ordered) {
      return "could not finish the import cut short in crate " + quoted(folder) + ": " + ordered.error() +
             "; it is tried again at the next start";
    }
    ::unlink(journal.c_str());
    return "finished the import cut short in crate " + quoted(folder) + ": its " + std::to_string(own.size()) +
           " tracks are in the crate's order";
  }
  // The order needs no repair: an import extends it only after copiedAll is written.
  for (const std::string& name : own) ::unlink((folder / name).c_str());
  std::string note = "undid the import cut short in crate " + quoted(folder) + ": removed the " +
                     std::to_string(own.size()) + " tracks it had copied";
  // A crate that was there before the import is never removed, even if undoing leaves it empty.
  if (record.new_crate && remove_journal_and_empty_crate(folder, journal)) {
    note += ", and the crate it had made";
  } else {
    ::unlink(journal.c_str());
  }
  return note;
}

// A new crate prepared under its hidden name but never named: only its
// journal is in it.
void remove_unnamed_crate(const fs::path& folder) {
  auto names = library::folder_entry_names(folder, library::ReadErrors::skip);
  if (!names) return;
  for (const std::string& name : *names) {
    UniqueFd held{-1};
    // A journal that is still locked stays, and rmdir then fails because the folder is not empty,
    // so a crate being prepared by a running import survives.
    if (is_journal_name(name) && take_abandoned(folder / name, held)) ::unlink((folder / name).c_str());
  }
  ::rmdir(folder.c_str());
}

}  // namespace

std::vector<std::string> recover_interrupted_imports(const fs::path& root) {
  std::vector<std::string> notes;
  auto crates = library::folder_entry_names(root, library::ReadErrors::skip);
  if (!crates) return notes;
  for (const std::string& crate : *crates) {
    const fs::path folder = root / crate;
    if (!library::is_folder(folder)) continue;
    if (crate.starts_with(kNewCratePrefix)) {
      remove_unnamed_crate(folder);
      continue;
    }
    auto names = library::folder_entry_names(folder, library::ReadErrors::skip);
    if (!names) continue;
    for (const std::string& name : *names) {
      if (!is_journal_name(name)) continue;
      if (auto note = recover(folder, folder / name)) {
        std::fprintf(stderr, "[folder import] %s\n", note->c_str());
        notes.push_back(std::move(*note));
      }
    }
  }
  return notes;
}

std::vector<std::string> recover_interrupted_imports() {
  auto library = root();
  if (!library) return {};
  return recover_interrupted_imports(*library);
}

}  // namespace corvalane::folder_import
