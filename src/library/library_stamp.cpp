#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "common/system_error.hpp"
#include "library/crates.hpp"
#include "library/library_root.hpp"
#include "library/siphash.hpp"

namespace corvalane::library {
namespace {

void feed_modification_time(SipHasher13& hasher, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return;  // unreadable times feed nothing
  hasher.write_u64_le(static_cast<std::uint64_t>(static_cast<std::int64_t>(info.st_mtim.tv_sec)));
  hasher.write_u32_le(static_cast<std::uint32_t>(info.st_mtim.tv_nsec));
}

// The root's entries that are folders themselves; links to folders do not
// count, and hidden and reserved folders do.
Result<std::vector<std::string>> root_folder_paths(const std::filesystem::path& root_folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root_folder.c_str()), &::closedir);
  if (!dir) return system_error(errno);
  std::vector<std::string> paths;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return system_error(errno);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    const std::string path = (root_folder / entry->d_name).native();
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      folder = ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    if (folder) paths.push_back(path);
  }
  return paths;
}

}  // namespace

// Reads only the root's entries and folder times: the page polls this often.
Result<std::uint64_t> library_stamp() {
  auto root_folder = root();
  if (!root_folder) return std::move(root_folder).take_error();
  SipHasher13 hasher;
  feed_modification_time(hasher, *root_folder);
  auto paths = root_folder_paths(*root_folder);
  if (!paths) return std::move(paths).take_error();
  std::sort(paths->begin(), paths->end());
  for (const std::string& path : *paths) {
    // Length first, so that no two lists of paths feed the same bytes.
    hasher.write_u64_le(path.size());
    hasher.write(path);
    feed_modification_time(hasher, path);
  }
  return hasher.finish();
}

}  // namespace corvalane::library
