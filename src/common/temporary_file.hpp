// Hidden temporary siblings: a file is written whole under a fresh name, then
// renamed into place, so no reader and no crash ever sees it half written.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/unique_fd.hpp"

namespace corvalane {

// Renames `from` to `to` unless `to` exists. Returns 0, or the errno of the
// failure; EEXIST means something already sits at `to` (a dangling link
// included) and nothing was changed. Where the file system cannot refuse
// atomically, falls back to checking `to` first.
[[nodiscard]] int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

enum class Placement { replace, no_replace };

// Whether placing waits for the disk. `synced`: after a power cut the target
// holds the old file or the new one whole. `cached`: the rename is just as
// atomic for every reader and for a killed process, but the content reaches
// the disk with the system's ordinary write-back, as a plain copy's does
// (bulk imports, whose sources stay where they are).
enum class Durability { synced, cached };

// A file being written at `<folder>/<stem>.tmp-<12 random letters and digits>`.
// It is created exclusively and never through a link (a link planted at a
// predictable name cannot redirect the write), and it holds an advisory lock
// while open, so that remove_if_abandoned leaves a live write alone. Unless
// placed, it is removed when the object goes.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile();

  // Creates the file with `mode` (reduced by the umask). Returns 0 or the
  // errno of the failure.
  [[nodiscard]] int create(const std::filesystem::path& folder, std::string_view stem, mode_t mode);

  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }

  // Syncs the content, renames the file to `target` and syncs the folder, so
  // that after a power cut `target` holds the old file or the new one whole
  // (without the syncs when `durability` is cached).
  // Returns 0 or the errno of the failed step (EEXIST: `target` exists and
  // `how` is no_replace); after a failure the temporary file is removed.
  [[nodiscard]] int place(const std::filesystem::path& target, Placement how,
                          Durability durability = Durability::synced);

 private:
  UniqueFd fd_{-1};
  std::filesystem::path path_;
};

// The stem of a name TemporaryFile gives ("<stem>.tmp-<12 letters and
// digits>"), or nothing for any other name.
std::optional<std::string_view> temporary_stem(std::string_view name);

// True for the names TemporaryFile gives when the stem begins with ".".
bool is_hidden_temporary_name(std::string_view name);

// Removes the regular file at `path` unless a live writer holds its lock: a
// temporary file left by a run that was killed or lost power.
void remove_if_abandoned(const std::filesystem::path& path);

}  // namespace corvalane
