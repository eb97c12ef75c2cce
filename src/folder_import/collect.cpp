#include "folder_import/collect.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "common/utf8.hpp"
#include "library/folder_entries.hpp"
#include "library/names.hpp"

namespace corvalane::folder_import {
namespace {

namespace fs = std::filesystem;

// Whole components: /a/bc does not lie inside /a/b.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  auto a = inner.begin();
  for (auto b = outer.begin(); b != outer.end(); ++b, ++a) {
    if (a == inner.end() || *a != *b) return false;
  }
  return true;
}

// A path given directly is read only when it is a regular file. The open does
// not block (a FIFO named x.mp3 would wait for a writer for ever); a file
// that cannot be opened is still listed by its status, so the copy reports it.
std::optional<std::uint64_t> regular_file_size(const fs::path& path) {
  struct stat info {};
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  const int status = fd.get() >= 0 ? ::fstat(fd.get(), &info) : ::stat(path.c_str(), &info);
  if (status != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

Error too_many() { return Error{"That's more than " + std::to_string(kMaxFiles) + " tracks; choose a smaller folder"}; }

}  // namespace

Status collect(const fs::path& folder, int depth, SourceList& list) {
  auto names = library::folder_entry_names(folder, library::ReadErrors::skip);
  if (!names) return Error{"Couldn't read " + folder.string() + ": " + names.error()};

  struct Entry {
    std::string key;  // lower-cased, leniently decoded
    std::string name;
  };
  std::vector<Entry> entries;
  for (std::string& name : *names) {
    std::string shown = lossy_utf8(name);
    if (shown.starts_with('.')) continue;
    entries.push_back({lower_case_utf8(shown), std::move(name)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

  for (const Entry& entry : entries) {
    // Before every entry of any kind: one more entry after the last allowed
    // file fails the walk.
    if (list.size() >= kMaxFiles) return too_many();
    const fs::path path = folder / entry.name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      if (depth < kMaxDepth) {
        if (auto walked = collect(path, depth + 1, list); !walked) return walked;
      }
    } else if (S_ISREG(info.st_mode) && library::is_audio(path)) {
      list.push_back({path, static_cast<std::uint64_t>(info.st_size)});
    }
    // Links, FIFOs, devices and folders past the depth limit are skipped.
  }
  return {};
}

Result<SourceList> collect_sources(const std::vector<std::string>& paths, const fs::path& root,
                                   const FreeSpaceQuery& free_space) {
  std::error_code failure;
  const fs::path library = fs::canonical(root, failure);
  if (failure) return system_error(failure);

  SourceList list;
  for (const std::string& given : paths) {
    const fs::path path = fs::canonical(given, failure);
    if (failure) return Error{"Couldn't open " + given};
    if (lies_within(path, library) || lies_within(library, path)) {
      return Error{"That's already in your Corvalane library; drag tracks between crates instead"};
    }
    if (fs::is_directory(path, failure)) {
      if (auto walked = collect(path, 0, list); !walked) return std::move(walked).take_error();
    } else if (library::is_audio(path)) {
      if (auto size = regular_file_size(path)) list.push_back({path, *size});
    }
  }
  if (list.empty()) return Error{"No MP3, WAV, M4A, AAC, FLAC or OGG files there"};

  std::uint64_t total = 0;
  for (const Source& source : list) total += source.size;
  if (const auto available = free_space(library); available && *available < total + kDiskReserveBytes) {
    return Error{"Not enough disk space to copy that music"};
  }
  return list;
}

}  // namespace corvalane::folder_import
