/*
 * Cleans up what downloads leave in a crate's partial folder. The sweep walks the jobs and chooses
 * per item: a finished one loses its whole folder, any other loses just its converted files so
 * that its raw download can be resumed. Removal errors are ignored throughout, so leftovers stay
 * behind without stopping the caller.
 */
#include "online_import/partial_files.hpp"

#include <system_error>

#include "library/names.hpp"
#include "online_import/downloader.hpp"

namespace corvalane::online_import {
namespace {

namespace fs = std::filesystem;

// A real folder, never a link: the sweep removes only what lies inside the crate.
bool is_plain_folder(const fs::path& path) {
  std::error_code ignored;
  // The status is taken without following links, and a missing or unreadable path also counts as
  // no folder.
  return fs::is_directory(fs::symlink_status(path, ignored));
}

bool is_finished(const ImportItem& item) { return item.status == "complete" || item.status == "skipped"; }

}  // namespace

void remove_unfinished_conversions(const fs::path& crate_folder, std::string_view item_id) {
  const fs::path folder = crate_folder / partial_folder(item_id);
  if (!is_plain_folder(folder)) return;
  std::error_code failure;
  // Files are gathered first and removed afterwards, because changing a folder while iterating
  // over it may or may not show in the iteration. An error midway ends the listing, and what was
  // gathered is still removed.
  std::vector<fs::path> converted;
  for (fs::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
    std::error_code ignored;
    // The converter writes MP3 (also its ".temp.mp3" while tagging); raw downloads are anything else.
    if (it->path().extension() == ".mp3" && it->symlink_status(ignored).type() == fs::file_type::regular) {
      converted.push_back(it->path());
    }
  }
  for (const auto& file : converted) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

void remove_partial_folder(const fs::path& crate_folder, std::string_view item_id) {
  const fs::path parent = crate_folder / kPartialFolder;
  const fs::path folder = crate_folder / partial_folder(item_id);
  std::error_code ignored;
  if (is_plain_folder(folder)) fs::remove_all(folder, ignored);
  // Plain remove refuses a folder that still has entries, which protects the partial downloads of
  // the crate's other items.
  if (is_plain_folder(parent)) fs::remove(parent, ignored);  // only when empty
}

void sweep_partial_downloads(const fs::path& library, const std::vector<ImportJob>& jobs) {
  for (const auto& job : jobs) {
    // The crate name becomes part of a path, so a job whose name is refused is skipped.
    auto crate = library::safe_name(job.crate_name);
    if (!crate) continue;
    const fs::path crate_folder = library / *crate;
    if (!is_plain_folder(crate_folder / kPartialFolder)) continue;
    for (const auto& item : job.items) {
      // Failed items count as unfinished here, so their raw downloads survive for a later resume.
      if (is_finished(item)) {
        remove_partial_folder(crate_folder, item.id);
      } else {
        remove_unfinished_conversions(crate_folder, item.id);
      }
    }
  }
}

}  // namespace corvalane::online_import
