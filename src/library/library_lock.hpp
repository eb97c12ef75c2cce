#pragma once

#include <filesystem>
#include <mutex>

#include "common/unique_fd.hpp"

namespace corvalane::library {

// LIBRARY: serialises the library commands against each other. It guards no
// data; imports and folder copies write into crates without it.
std::mutex& library_lock();

// The library's lock across console processes: an exclusive flock on a
// hidden file in the root, held while shared files of the root (the import
// job list) are read, merged and written. When the lock file cannot be
// opened (a read-only library) nothing is held; nothing can be written there
// either.
class LibraryFileLock {
 public:
  explicit LibraryFileLock(const std::filesystem::path& root);

 private:
  UniqueFd fd_;  // the lock goes with its descriptor
};

}  // namespace corvalane::library
