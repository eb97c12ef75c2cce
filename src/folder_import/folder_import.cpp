#include "folder_import/folder_import.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "common/uuid.hpp"
#include "folder_import/cancel.hpp"
#include "folder_import/import_journal.hpp"
#include "library/folder_entries.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/new_crate.hpp"

namespace corvalane::folder_import {
namespace {

namespace fs = std::filesystem;

// The crate a folder becomes: its own name when that may name a new crate
// (not reserved, not hidden, no control characters), else "Imported".
std::string base_name(const fs::path& folder) {
  std::error_code failure;
  const fs::path resolved = fs::canonical(folder, failure);
  if (failure) return "Imported";
  auto name = library::new_crate_name(resolved.filename().string());
  return name ? *name : "Imported";
}

// The name a failed import_folder shows: the path's last component as sent.
std::string display_name(const std::string& path) {
  const fs::path given(path);
  std::string last = given.filename().string();
  if (last.empty() || last == "." || last == "..") {
    // "/music/" names "music"; "/" names nothing.
    last = given.parent_path().filename().string();
  }
  if (last.empty() || last == "/" || last == "." || last == "..") return "Folder";
  return lossy_utf8(last);
}

ProgressSink emitter(AppHandle& app) {
  return [&app](const ImportProgress& record) { (void)app.emit(kImportProgressEvent, to_json(record)); };
}

// Runs one import's work against the library root, then ends it: the id
// leaves the cancel set and a failure goes out as the final record.
template <class T, class Work>
Result<T> run(AppHandle& app, const std::string& id, const std::string& failure_name, Work work) {
  auto result = [&]() -> Result<T> {
    auto library = root();
    if (!library) return std::move(library).take_error();
    return work(*library, emitter(app));
  }();
  cancelled().erase(id);
  if (!result) (void)app.emit(kImportProgressEvent, to_json(final_progress(id, failure_name, result.error())));
  return result;
}

}  // namespace

std::string new_import_id() { return "folder-" + random_uuid(); }

IdSet& cancelled() {
  static IdSet ids;
  return ids;
}

Result<std::string> new_crate_from_folder(const std::string& folder, const fs::path& root, const std::string& id,
                                          const ProgressSink& progress, const ImportEnvironment& environment) {
  if (!library::is_folder(folder)) {
    return Error{"Drop a folder to make a crate, or drop tracks on a crate to add them"};
  }
  auto sources = collect_sources({folder}, root, environment.free_space);
  if (!sources) return std::move(sources).take_error();

  // The crate is made under a hidden name with its journal in it, then named:
  // no kill leaves a crate in view that no journal speaks for.
  const fs::path prepared = root / (std::string(kNewCratePrefix) + random_uuid());
  if (::mkdir(prepared.c_str(), 0777) != 0) return system_error(errno);
  auto journal = ImportJournal::begin(prepared, true);
  if (!journal) {
    ::rmdir(prepared.c_str());
    return std::move(journal).take_error();
  }
  auto crate = library::place_new_crate(root, prepared, base_name(folder), library::CrateNaming::next_free);
  if (!crate) {
    journal->end();
    ::rmdir(prepared.c_str());
    return std::move(crate).take_error();
  }
  journal->moved_to(crate->folder);
  auto copied = copy_files(*sources, crate->folder, crate->name, id, progress, environment.clock, *journal);
  if (!copied) {
    // Its own copies are gone; the crate goes too unless someone put
    // something of theirs in it meanwhile.
    remove_journal_and_empty_crate(crate->folder, journal->path());
    return std::move(copied).take_error();
  }
  journal->end();
  return crate->name;
}

Result<std::size_t> add_to_existing_crate(const std::vector<std::string>& paths, const fs::path& root,
                                          const std::string& crate_name, const std::string& id,
                                          const ProgressSink& progress, const ImportEnvironment& environment) {
  // The crate exactly as listed: "House " never reaches "House".
  auto name = library::existing_name(crate_name);
  if (!name) return std::move(name).take_error();
  // Files copied into a reserved or hidden folder would never be listed.
  if (auto listed = library::check_listed_crate(*name); !listed) return std::move(listed).take_error();
  const fs::path folder = root / *name;
  if (!library::is_folder(folder)) return Error{"That crate no longer exists"};
  auto sources = collect_sources(paths, root, environment.free_space);
  if (!sources) return std::move(sources).take_error();
  return copy_files(*sources, folder, crate_name, id, progress, environment.clock);
}

Result<std::string> import_folder(AppHandle& app, const std::string& path, const ImportEnvironment& environment) {
  const std::string shown = display_name(path);
  const std::string id = new_import_id();
  return run<std::string>(app, id, shown, [&](const fs::path& library, const ProgressSink& progress) {
    return new_crate_from_folder(path, library, id, progress, environment);
  });
}

Result<std::uint64_t> add_to_crate(AppHandle& app, const std::string& crate_name, const std::vector<std::string>& paths,
                                   const ImportEnvironment& environment) {
  const std::string id = new_import_id();
  return run<std::uint64_t>(app, id, crate_name,
                            [&](const fs::path& library, const ProgressSink& progress) -> Result<std::uint64_t> {
                              auto count = add_to_existing_crate(paths, library, crate_name, id, progress, environment);
                              if (!count) return std::move(count).take_error();
                              return static_cast<std::uint64_t>(*count);
                            });
}

Status cancel_folder_import(const std::string& id) {
  cancelled().insert(id);
  return {};
}

}  // namespace corvalane::folder_import
