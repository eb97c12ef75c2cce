/*
 * Turns a downloaded archive into tracks in the crate folder, in three stages: list the entries
 * and refuse on what they claim, extract into staging, then move the wanted files across by
 * rename. Extraction relies on the listing for its file size limit, so the order is fixed. The
 * caller's `moved` list is filled as files arrive and tells it what to delete after a failure.
 */
#include "starter_crates/unpack.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/free_space.hpp"
#include "common/system_error.hpp"
#include "common/temporary_file.hpp"
#include "common/utf8.hpp"
#include "library/folder_entries.hpp"
#include "library/names.hpp"
#include "starter_crates/extractor.hpp"

namespace corvalane::starter_crates {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotUnpacked = "The crate archive could not be unpacked";
constexpr std::string_view kCredits = "CREDITS.txt";

// Judges the name alone; the caller has already checked the file type. Refusing a leading dot also
// keeps an archive from supplying the crate's own ".corvalane-order.json".
bool worth_moving(const std::string& name) {
  if (!is_valid_utf8(name) || name.starts_with('.') || !library::new_entry_name(name)) return false;
  return library::is_audio(name) || name == kCredits;
}

// Depth first through the staging folder. lstat throughout: a link (even one
// named passwd.mp3 pointing at /etc/passwd) is neither followed nor moved.
Result<std::size_t> move_tracks(const fs::path& staging, const fs::path& crate_folder,
                                std::vector<std::string>& moved) {
  std::size_t tracks = 0;
  std::vector<fs::path> folders{staging};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    auto names = library::folder_entry_names(folder, library::ReadErrors::skip);
    if (!names) return std::move(names).take_error();
    for (const std::string& name : *names) {
      const fs::path path = folder / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) return system_error(errno);
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(path);
      } else if (S_ISREG(info.st_mode) && worth_moving(name)) {
        // A same-named track from another folder replaces the one moved
        // before; a file someone else put in the new crate meanwhile stays.
        const bool ours = std::find(moved.begin(), moved.end(), name) != moved.end();
        // Dropping the subfolder flattens the tree: "a/01.mp3" and "b/01.mp3" share one target.
        // Staging must be on the crate's filesystem, since rename cannot cross to another.
        const fs::path target = crate_folder / name;
        const int failure =
            ours ? (::rename(path.c_str(), target.c_str()) == 0 ? 0 : errno) : rename_no_replace(path, target);
        // The name stays out of `moved`, so a later cleanup does not delete a file this download
        // did not put there.
        if (failure == EEXIST) {
          std::fprintf(stderr, "[starter] kept the crate's own %s\n", name.c_str());
          continue;
        }
        if (failure != 0) return system_error(failure);
        // Recorded right after the rename, before a later entry can fail, and once per name
        // however often it is replaced.
        if (!ours) moved.push_back(name);
        // Credits are moved but not counted, so an archive with nothing else returns 0, which
        // download_into reports as holding no tracks.
        if (name != kCredits) ++tracks;
      }
    }
  }
  return tracks;
}

Error refused(std::string_view reason) { return Error{std::string(kNotUnpacked) + ": " + std::string(reason)}; }

}  // namespace

Result<std::size_t> unpack(const fs::path& extractor, const fs::path& archive, std::uint64_t archive_size,
                           const fs::path& staging, const fs::path& crate_folder, std::vector<std::string>& moved) {
  // The listing bounds what extraction can write: bsdtar cuts each entry at
  // its listed size.
  auto listing = list_archive(extractor, archive, kMaxArchiveEntries);
  if (!listing) {
    std::fprintf(stderr, "[starter] refused %s: %s\n", archive.filename().c_str(), listing.error().c_str());
    if (listing.error() == kTooManyEntries) {
      return refused("it holds more than " + std::to_string(kMaxArchiveEntries) + " entries");
    }
    return refused("its entries cannot be listed");
  }
  // download_into asks for twice the archive size plus the reserve. For a 100 MB archive that
  // leaves 100 MB plus the reserve once it is on disk, which is the limit here.
  if (listing->total_size > archive_size + kDiskReserveBytes) {
    std::fprintf(stderr, "[starter] refused %s: it would unpack to %llu bytes\n", archive.filename().c_str(),
                 static_cast<unsigned long long>(listing->total_size));
    return refused("it would unpack to more than the room kept for it");
  }
  if (listing->climbs_out) return refused("an entry lies outside the crate");
  // A second fence: no file may grow past the largest listed size.
  auto extracted = extract_archive(extractor, archive, staging, listing->largest_size);
  if (!extracted) return std::move(extracted).take_error();
  // Only `done` moves anything, so a partly extracted staging folder never reaches the crate.
  switch (*extracted) {
    case Extraction::done: return move_tracks(staging, crate_folder, moved);
    case Extraction::file_too_large: return refused("an entry is larger than the archive says");
    case Extraction::through_link: return refused("an entry goes through a link");
    case Extraction::failed: break;
  }
  return refused("the extractor failed");
}

}  // namespace corvalane::starter_crates
