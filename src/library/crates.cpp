/*
 * Carries out the crate commands: listing, creating, renaming and deleting folders directly under
 * the library root. Each command takes the library mutex first and holds it until it returns, then
 * checks names and resolves the root before it touches the disk. Failures come back as a Result or
 * Status, with fixed texts for expected cases and the system's text for the rest. Nothing is
 * remembered between calls, so the disk is the only state.
 */
#include "library/crates.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "library/file_moves.hpp"
#include "library/folder_entries.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/order_file.hpp"

namespace corvalane::library {
namespace {

// Spelled as in is_reserved_crate_name, which keeps this folder out of list_crates; the two must
// change together.
constexpr std::string_view kLiveCrate = "Live Crate";

// A crate's tracks for the crate listing: names shown lossily, not skipped.
Result<CrateInfo> read_crate(const std::filesystem::path& folder, std::string name) {
  // An error part way through reading gives the tracks found so far; only a folder that cannot be
  // opened fails the crate.
  auto entries = folder_entry_names(folder, ReadErrors::skip);
  if (!entries) return std::move(entries).take_error();
  std::vector<std::string> tracks;
  for (const std::string& entry : *entries) {
    // The checks use the raw name, since the lossy text may no longer match the entry on disk. A
    // link to a regular file counts as a track.
    if (is_audio(entry) && is_regular(folder / entry)) tracks.push_back(lossy_utf8(entry));
  }
  return CrateInfo{std::move(name), ordered_tracks(folder, std::move(tracks))};
}

}  // namespace

OrderedJson to_json(const CrateInfo& crate) {
  OrderedJson json = OrderedJson::object();
  json["name"] = crate.name;
  json["tracks"] = crate.tracks;
  return json;
}

Result<std::vector<CrateInfo>> list_crates() {
  std::lock_guard guard(library_lock());
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  // Unlike a crate's own listing, a read error here fails the call, so a partial list never passes
  // for the whole library.
  auto entries = folder_entry_names(*root_folder, ReadErrors::fail);
  if (!entries) return std::move(entries).take_error();

  std::vector<CrateInfo> crates;
  for (const std::string& entry : *entries) {
    // Reserved and hidden names are compared as they stand on disk.
    if (entry.starts_with('.') || is_reserved_crate_name(entry)) continue;
    const std::filesystem::path folder = *root_folder / entry;
    if (!is_folder(folder)) continue;
    auto crate = read_crate(folder, lossy_utf8(entry));
    if (!crate) return std::move(crate).take_error();
    crates.push_back(std::move(*crate));
  }
  // Compares bytes, not letters as a reader would sort them: "Zulu" comes before "alpha".
  std::sort(crates.begin(), crates.end(), [](const CrateInfo& a, const CrateInfo& b) { return a.name < b.name; });
  return crates;
}

Result<std::vector<std::string>> list_live_tracks() {
  std::lock_guard guard(library_lock());
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  const std::filesystem::path folder = *root_folder / kLiveCrate;
  // A folder that does not exist yet means no live tracks, not an error.
  if (!resolves(folder)) return std::vector<std::string>{};
  auto tracks = crate_track_files(folder);
  if (!tracks) return std::move(tracks).take_error();
  return ordered_tracks(folder, std::move(*tracks));
}

Result<std::string> create_crate(std::string_view name) {
  std::lock_guard guard(library_lock());
  auto crate = new_crate_name(name);
  if (!crate) return crate;
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  // The root exists and the name holds no "/", so one mkdir creates the crate.
  const std::filesystem::path folder = *root_folder / *crate;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int failure = errno;
    // Creating a crate that already exists succeeds and returns its name; a plain file in the way
    // gives the EEXIST text. errno was saved first because is_folder makes a system call that may
    // change it.
    if (failure != EEXIST || !is_folder(folder)) return system_error(failure);
  }
  return crate;
}

Result<std::string> rename_crate(std::string_view crate_name, std::string_view new_name) {
  std::lock_guard guard(library_lock());
  // The old name is not trimmed, so a folder called "House " can still be reached and renamed to
  // "House".
  auto old_crate = existing_name(crate_name);
  if (!old_crate) return old_crate;
  auto new_crate = new_crate_name(new_name);
  if (!new_crate) return new_crate;
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();

  static const Error kExists{"A crate with that name already exists"};
  const std::filesystem::path from = *root_folder / *old_crate;
  const std::filesystem::path to = *root_folder / *new_crate;
  if (!is_folder(from)) return Error{"Crate not found"};
  // Answers the common case early. A dangling link passes this test, as does a name taken a moment
  // later by an import, which does not hold the mutex; the rename below then reports EEXIST with
  // the same text.
  if (resolves(to)) return kExists;
  if (const int failure = rename_no_replace(from, to); failure != 0) {
    return failure == EEXIST ? kExists : system_error(failure);
  }
  return new_crate;
}

Status delete_crate(std::string_view crate_name) {
  std::lock_guard guard(library_lock());
  auto crate = existing_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  if (is_reserved_crate_name(*crate)) return Error{"This crate cannot be deleted"};
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  const std::filesystem::path folder = *root_folder / *crate;
  if (!is_folder(folder)) return Error{"Crate not found"};

  // A crate that links to a folder elsewhere loses the link, never the folder.
  struct stat info {};
  // is_folder followed the link, so only lstat can tell a linked crate from a real one.
  if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (::unlink(folder.c_str()) != 0) return system_error(errno);
    return {};
  }
  std::error_code failure;
  std::filesystem::remove_all(folder, failure);  // links inside are removed, not followed
  // A failure can leave the crate partly emptied, as nothing already removed is put back.
  if (failure) return system_error(failure);
  return {};
}

}  // namespace corvalane::library
