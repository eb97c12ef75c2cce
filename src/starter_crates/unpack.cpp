#include "starter_crates/unpack.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/free_space.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "library/folder_entries.hpp"
#include "library/names.hpp"
#include "starter_crates/extractor.hpp"

namespace corvalane::starter_crates {
namespace {

namespace fs = std::filesystem;

const Error kNotUnpacked{"The crate archive could not be unpacked"};
constexpr std::string_view kCredits = "CREDITS.txt";

bool worth_moving(const std::string& name) {
  if (!is_valid_utf8(name) || name.starts_with('.') || !library::new_entry_name(name)) return false;
  return library::is_audio(name) || name == kCredits;
}

// Depth first through the staging folder. lstat throughout: a link (even one
// named passwd.mp3 pointing at /etc/passwd) is neither followed nor moved.
Result<std::size_t> move_tracks(const fs::path& staging, const fs::path& crate_folder) {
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
        // A same-named track from another folder replaces the one moved before.
        if (::rename(path.c_str(), (crate_folder / name).c_str()) != 0) return system_error(errno);
        if (name != kCredits) ++tracks;
      }
    }
  }
  return tracks;
}

}  // namespace

Result<std::size_t> unpack(const fs::path& extractor, const fs::path& archive, std::uint64_t archive_size,
                           const fs::path& staging, const fs::path& crate_folder) {
  // The listing bounds what extraction can write: bsdtar cuts each entry at
  // its listed size.
  auto listing = list_archive(extractor, archive, kMaxArchiveEntries);
  if (!listing) {
    std::fprintf(stderr, "[starter] refused %s: %s\n", archive.filename().c_str(), listing.error().c_str());
    return kNotUnpacked;
  }
  if (listing->total_size > archive_size + kDiskReserveBytes) {
    std::fprintf(stderr, "[starter] refused %s: it would unpack to %llu bytes\n", archive.filename().c_str(),
                 static_cast<unsigned long long>(listing->total_size));
    return kNotUnpacked;
  }
  // A second fence: no file may grow past the largest listed size.
  auto extracted = extract_archive(extractor, archive, staging, listing->largest_size);
  if (!extracted) return std::move(extracted).take_error();
  if (!*extracted) return kNotUnpacked;
  return move_tracks(staging, crate_folder);
}

}  // namespace corvalane::starter_crates
