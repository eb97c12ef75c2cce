#include "starter_crates/starter_crates.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/free_space.hpp"
#include "common/remove_tree.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/uuid.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "library/new_crate.hpp"
#include "starter_crates/crate_sets.hpp"
#include "starter_crates/fetch.hpp"
#include "starter_crates/unpack.hpp"

namespace corvalane::starter_crates {
namespace {

namespace fs = std::filesystem;

// The hidden working folder, owner only. One that is there already must be a
// real folder: a link would send the archive elsewhere.
Result<fs::path> working_folder(const fs::path& root) {
  fs::path folder = root / kWorkingFolder;
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int failure = errno;
    struct stat info {};
    if (failure != EEXIST) return system_error(failure);
    if (::lstat(folder.c_str(), &info) != 0) return system_error(errno);
    if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
  }
  return folder;
}

// The new crate's order, written straight into its new folder.
void write_order(const fs::path& crate_folder, const std::vector<std::string>& order) {
  UniqueFd file(::open((crate_folder / ".corvalane-order.json").c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return;
  (void)write_all(file.get(), json_text(OrderedJson(order)));
}

// Steps 7 to 16: everything after the crate folder exists.
Status download_into(AppHandle& app, ImportProgress& record, const std::string& id, const StarterZip& zip,
                     const std::vector<std::string>& order, const fs::path& crate_folder,
                     const StarterSettings& settings, std::vector<std::string>& moved) {
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  auto downloads = working_folder(*root_folder);
  if (!downloads) return std::move(downloads).take_error();
  // Room for the archive and its unpacked tracks side by side, and the reserve.
  const std::uint64_t largest = (UINT64_MAX - kDiskReserveBytes) / 2;
  if (const auto available = settings.free_space(*downloads);
      available && (zip.size > largest || *available < 2 * zip.size + kDiskReserveBytes)) {
    return Error{"Not enough disk space for this crate"};
  }
  const std::string name = random_uuid();
  const fs::path archive = *downloads / (name + ".zip");
  const fs::path staging = *downloads / name;

  const auto send = [&app, &record] { (void)app.emit(kImportProgressEvent, to_json(record)); };
  record.state = "downloading";
  send();
  ProgressThrottle throttle(kProgressInterval, settings.clock);
  Status outcome = fetch(
      zip, archive, id,
      [&](std::size_t bytes) {
        record.received += bytes;
        if (throttle.due()) send();
      },
      settings);
  Result<std::size_t> tracks = std::size_t{0};
  if (outcome && ::mkdir(staging.c_str(), 0700) != 0) outcome = system_error(errno);
  if (outcome) {
    record.state = "unpacking";
    send();
    tracks = unpack(settings.extractor, archive, zip.size, staging, crate_folder, moved);
  }
  ::unlink(archive.c_str());
  remove_tree(staging);
  if (!outcome) return outcome;
  if (!tracks) return std::move(tracks).take_error();
  if (*tracks == 0) return Error{"The crate archive held no tracks"};
  write_order(crate_folder, order);
  record.state = "done";
  send();
  return {};
}

}  // namespace

IdSet& active() {
  static IdSet ids;
  return ids;
}

IdSet& cancelled() {
  static IdSet ids;
  return ids;
}

Result<std::string> download_starter_crate(AppHandle& app, const std::string& id, const std::string& name,
                                           const StarterZip& zip, const std::vector<std::string>& order,
                                           const StarterSettings& settings) {
  auto crate_name = library::new_crate_name(name);
  if (!crate_name) return std::move(crate_name).take_error();
  if (auto checked = check_archive(id, zip, settings); !checked) return std::move(checked).take_error();
  if (!active().insert(id)) return Error{"This crate is already downloading"};
  cancelled().erase(id);  // a cancel left from an earlier download of this crate

  auto root_folder = root();
  auto crate = root_folder ? library::create_new_crate(*root_folder, *crate_name, library::CrateNaming::next_free)
                           : Result<library::NewCrate>(std::move(root_folder).take_error());
  if (!crate) {
    active().erase(id);
    return std::move(crate).take_error();
  }

  std::vector<std::string> moved;
  ImportProgress record;
  record.id = id;
  record.crate_name = crate->name;
  record.total_bytes = zip.size;
  Status outcome = [&]() -> Status {
    try {
      return download_into(app, record, id, zip, order, crate->folder, settings, moved);
    } catch (const std::exception& failure) {
      return Error{std::string("task failed: ") + failure.what()};
    }
  }();
  active().erase(id);
  if (outcome) return crate->name;
  // The library lists the crate while it fills, so a track may have been
  // moved into it meanwhile: only what the download put there goes, and the
  // folder only when nothing else is left in it.
  for (const std::string& name : moved) ::unlink((crate->folder / name).c_str());
  ::rmdir(crate->folder.c_str());
  (void)app.emit(kImportProgressEvent, to_json(final_progress(id, crate->name, outcome.error())));
  return std::move(outcome).take_error();
}

Status cancel_starter_crate(const std::string& id) {
  cancelled().insert(id);
  return {};
}

}  // namespace corvalane::starter_crates
