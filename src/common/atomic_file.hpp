// Whole-file replacement through a ".tmp" sibling and a rename, so a reader
// sees the old file or the new one, never half of either.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/result.hpp"

namespace corvalane {

// Writes `bytes` to `path` + ".tmp" (created or emptied; given exactly `mode`
// when one is passed, else the umask decides), syncs it and renames it over `path`. Writers of one path are serialised
// within the process so two of them never share the ".tmp" file. When any
// step fails the ".tmp" file is removed: nothing half written stays behind.
Status replace_file(const std::filesystem::path& path, std::string_view bytes,
                    std::optional<mode_t> mode = std::nullopt);

// Writes every byte, retrying after interruptions.
Status write_all(int fd, std::string_view bytes);

// Reads a whole regular file; anything else (a folder, a FIFO, a device) is
// refused without blocking.
Result<std::string> read_regular_file(const std::filesystem::path& path);

}  // namespace corvalane
