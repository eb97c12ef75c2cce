/*
 * Deletes a tree with one plain attempt; only if that fails does it walk the folders to give the
 * owner access and then try once more.
 */
#include "common/remove_tree.hpp"

#include <sys/stat.h>

namespace corvalane {
namespace {

// u+rwx on every real folder under `folder`, links never followed.
void open_up(const std::filesystem::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
  // Listing follows the chmod because a folder without read permission cannot be listed.
  std::error_code failure;
  for (std::filesystem::directory_iterator it(folder, failure), end; !failure && it != end; it.increment(failure)) {
    open_up(it->path());
  }
}

}  // namespace

void remove_tree(const std::filesystem::path& path) {
  std::error_code failure;
  if (std::filesystem::remove_all(path, failure) != static_cast<std::uintmax_t>(-1) && !failure) return;
  open_up(path);
  std::filesystem::remove_all(path, failure);
}

}  // namespace corvalane
