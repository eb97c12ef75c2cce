#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "common/system_error.hpp"
#include "library/file_moves.hpp"
#include "library/folder_entries.hpp"
#include "library/library_lock.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/order_file.hpp"
#include "library/tracks.hpp"

namespace corvalane::library {

Result<std::string> transfer_track(std::string_view source_crate, std::string_view target_crate, std::string_view track,
                                   Transfer how) {
  std::lock_guard guard(library_lock());
  auto source_name = existing_name(source_crate);
  if (!source_name) return source_name;
  auto target_name = existing_name(target_crate);
  if (!target_name) return target_name;
  auto file = existing_name(track);
  if (!file) return file;
  if (*source_name == *target_name) return Error{"Choose a different destination crate"};
  // A reserved or hidden target would take the track out of view.
  if (auto listed = check_listed_crate(*target_name); !listed) return std::move(listed).take_error();
  // The track's name becomes a new file's name in the target.
  if (has_control_character(*file)) return Error{"Invalid crate or track name"};
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  const std::filesystem::path source = *root_folder / *source_name;
  const std::filesystem::path target = *root_folder / *target_name;
  if (!is_folder(source) || !is_folder(target)) return Error{"Source or destination crate not found"};
  static const Error kTrackNotFound{"Track not found"};
  if (!is_audio(*file)) return kTrackNotFound;

  static const Error kExists{"That track already exists in the destination crate"};
  const std::filesystem::path from = source / *file;
  const std::filesystem::path to = target / *file;
  if (!entry_exists(from)) return kTrackNotFound;
  if (resolves(to)) return kExists;
  // A move is a rename and fails across volumes (EXDEV); only a copy writes
  // a new file, and it appears whole or not at all.
  const int failure = how == Transfer::copy ? copy_into_new_file(from, to) : rename_no_replace(from, to);
  if (failure != 0) {
    if (failure == ENOENT && !entry_exists(from)) return kTrackNotFound;
    return failure == EEXIST ? kExists : system_error(failure);
  }

  if (auto appended = append_track_order(target, *file); !appended) {
    // Undo the transfer so the track is where the order files say it is;
    // a failing undo leaves nothing better to report than the first error.
    if (how == Transfer::copy) {
      ::unlink(to.c_str());
    } else {
      (void)rename_no_replace(to, from);
    }
    return std::move(appended).take_error();
  }

  if (how == Transfer::move) {
    // The source's order keeps the remaining tracks as they were shown.
    auto remaining = crate_track_files(source);
    if (!remaining) return std::move(remaining).take_error();
    if (auto written = write_order_file(source, ordered_tracks(source, std::move(*remaining))); !written) {
      return std::move(written).take_error();
    }
  }
  return file;
}

}  // namespace corvalane::library
