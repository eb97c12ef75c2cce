/*
 * Lists folders and answers type questions straight from the system calls, so names keep their
 * exact bytes. The queries differ in whether links are followed: for a dangling link, resolves is
 * false and entry_exists is true.
 */
#include "library/folder_entries.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/system_error.hpp"

namespace corvalane::library {

Result<std::vector<std::string>> folder_entry_names(const std::filesystem::path& folder, ReadErrors read_errors) {
  // opendir refuses anything but a folder without blocking on it.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return system_error(errno);
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0 && read_errors == ReadErrors::fail) return system_error(errno);
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // Copied at once, because the next readdir may overwrite the entry.
    names.emplace_back(entry->d_name);
  }
  return names;
}

bool is_folder(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool resolves(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool entry_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace corvalane::library
