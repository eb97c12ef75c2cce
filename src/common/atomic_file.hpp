// Whole-file replacement through a hidden temporary sibling and a rename, so
// a reader sees the old file or the new one, never half of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace corvalane {

// Writes `bytes` to a new temporary sibling of `path` (see TemporaryFile:
// created exclusively, never through a link; given exactly `mode` when one is
// passed, else the umask decides), syncs it, renames it over `path` and syncs
// the folder. When any step fails the temporary file is removed: nothing half
// written stays behind.
Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                    std::optional<mode_t> mode = std::nullopt);

// Writes every byte, retrying after interruptions.
Status write_all(int fd, std::string_view bytes);

// Reads a whole regular file; anything else (a folder, a FIFO, a device) is
// refused without blocking.
Result<std::string> read_regular_file(const std::filesystem::path& path);

// Reads a whole regular file of at most `limit` bytes. A larger one is
// refused (EFBIG) without reading past the limit, also when it grows while
// being read.
Result<std::string> read_small_regular_file(const std::filesystem::path& path, std::size_t limit);

// Reads an open file from its current offset to its end; `size` is the
// expected length (the file's size), which spares growing the buffer.
Result<std::string> read_open_file(int fd, std::size_t size);

}  // namespace corvalane
