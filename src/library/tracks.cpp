/*
 * Carries out the delete, rename, reorder and read commands on the tracks of a crate. Names from
 * the caller are checked first and only then joined to the library root. The commands that change
 * something hold the library lock from their first line to their return, so their checks and the
 * change form one step for every other holder of that lock. The read commands take no lock and
 * share one helper that resolves the path and insists on a regular file.
 */
#include "library/tracks.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "common/atomic_file.hpp"
#include "common/sealed_memfd.hpp"
#include "common/system_error.hpp"
#include "library/extension.hpp"
#include "library/file_moves.hpp"
#include "library/folder_entries.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/order_file.hpp"

namespace corvalane::library {
namespace {

const Error kTrackNotFound{"Track not found"};
const Error kCrateNotFound{"Crate not found"};

// The file name a track renamed to `wanted` ends up with. A name without an
// extension takes the old one; a name that would stop being audio gets the
// old extension as well, or the track would drop out of every listing.
std::string final_track_name(const std::string& current, std::string wanted) {
  // The old extension comes without its dot. Renaming song.mp3 to "b" gives b.mp3, and to "b.txt"
  // gives b.txt.mp3, as .txt is not audio. The second test runs on the result of the first, so an
  // extension added there is not normally added again.
  const auto old_extension = file_extension(current);
  if (!old_extension) return wanted;
  if (!file_extension(wanted)) {
    wanted += '.';
    wanted += *old_extension;
  }
  if (!is_audio(wanted)) {
    wanted += '.';
    wanted += *old_extension;
  }
  return wanted;
}

}  // namespace

Result<std::filesystem::path> audio_track_path(std::string_view crate_name, std::string_view track) {
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  // Names must be checked before the join below: std::filesystem drops the left side of `/` when
  // the right side is an absolute path.
  auto crate = existing_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  auto file = existing_name(track);
  if (!file) return std::move(file).take_error();
  if (!is_audio(*file)) return Error{"Unsupported audio file"};
  const std::filesystem::path folder = *root_folder / *crate;
  if (!is_folder(folder)) return kCrateNotFound;
  return folder / *file;
}

Status delete_track(std::string_view crate_name, std::string_view track) {
  std::lock_guard guard(library_lock());
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  auto crate = existing_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  auto file = existing_name(track);
  if (!file) return std::move(file).take_error();
  const std::filesystem::path folder = *root_folder / *crate;
  if (!is_folder(folder)) return kCrateNotFound;
  // A file that is not audio is reported as missing, so this command cannot delete other files
  // kept in the crate folder.
  if (!is_audio(*file)) return kTrackNotFound;
  // unlink removes a symbolic link itself, not its target. The order file is not touched;
  // ordered_tracks skips names that are gone.
  if (::unlink((folder / *file).c_str()) != 0) return errno == ENOENT ? kTrackNotFound : system_error(errno);
  return {};
}

Result<std::string> rename_track(std::string_view crate_name, std::string_view track, std::string_view new_name) {
  std::lock_guard guard(library_lock());
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  auto crate = existing_name(crate_name);
  if (!crate) return crate;
  auto file = existing_name(track);
  if (!file) return file;
  auto wanted = new_entry_name(new_name);
  if (!wanted) return wanted;
  const std::filesystem::path folder = *root_folder / *crate;
  if (!is_folder(folder)) return kCrateNotFound;
  if (!is_audio(*file) || !entry_exists(folder / *file)) return kTrackNotFound;

  static const Error kExists{"A track with that name already exists"};
  std::string renamed = final_track_name(*file, std::move(*wanted));
  // Tested on the final name, since the added extension can cause the clash: renaming a.mp3 to "b"
  // collides with an existing b.mp3.
  if (resolves(folder / renamed)) return kExists;
  // The lock does not bind other programs, so the target can still appear, or the source vanish,
  // after the checks above. The rename itself therefore refuses to replace, and both outcomes map
  // to the same errors as the checks.
  if (const int failure = rename_no_replace(folder / *file, folder / renamed); failure != 0) {
    if (failure == ENOENT) return kTrackNotFound;
    return failure == EEXIST ? kExists : system_error(failure);
  }
  return renamed;
}

Status reorder_tracks(std::string_view crate_name, const std::vector<std::string>& tracks) {
  std::lock_guard guard(library_lock());
  auto crate = existing_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  const std::filesystem::path folder = *root_folder / *crate;
  if (!is_folder(folder)) return kCrateNotFound;
  auto present = crate_track_files(folder);
  if (!present) return std::move(present).take_error();

  // Count and membership only: repeated entries are not looked for.
  std::sort(present->begin(), present->end());
  // For a folder with a and b, the list b, a passes, b alone fails on the count, and b, c fails on
  // membership. The list a, a passes too; ordered_tracks then places a at its first listing and b
  // after it. binary_search depends on the sort above.
  const bool matches =
      tracks.size() == present->size() && std::all_of(tracks.begin(), tracks.end(), [&](const std::string& name) {
        return std::binary_search(present->begin(), present->end(), name);
      });
  if (!matches) return Error{"Track order no longer matches this crate"};
  return write_order_file(folder, tracks);
}

namespace {

// The path of a readable track, after the same checks as every reader.
Result<std::filesystem::path> track_to_read(std::string_view crate_name, std::string_view track) {
  auto found = audio_track_path(crate_name, track);
  if (!found) return std::move(found).take_error();
  std::filesystem::path path = std::move(found).value();
  // A FIFO or device under a track's name is no track: reading it could
  // block or never end.
  struct stat info {};
  // stat follows links, so a link to a regular file counts as a track. audio_track_path does not
  // look for the file, so a missing one surfaces here as the system's error.
  if (::stat(path.c_str(), &info) != 0) return system_error(errno);
  if (!S_ISREG(info.st_mode)) return kTrackNotFound;
  return path;
}

}  // namespace

// Without the lock, a delete or rename can come between the check and the read; the caller then
// gets the read's own error.
Result<std::string> read_track(std::string_view crate_name, std::string_view track) {
  auto path = track_to_read(crate_name, track);
  if (!path) return std::move(path).take_error();
  return read_regular_file(*path);
}

// Makes the same checks as read_track; only the last step differs.
Result<SealedBytes> read_track_sealed(std::string_view crate_name, std::string_view track) {
  auto path = track_to_read(crate_name, track);
  if (!path) return std::move(path).take_error();
  return sealed_copy_of_file(*path);
}

}  // namespace corvalane::library
