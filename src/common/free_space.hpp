// Space left for the user on the volume that holds a path.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace corvalane {

// Every check of free space keeps this much in reserve (150 MiB).
inline constexpr std::uint64_t kDiskReserveBytes = 157'286'400;

// The blocks available to unprivileged users times the fragment size, or
// nothing when the volume cannot be queried.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path);

// What the imports call to learn the free space; tests put in their own figure.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

}  // namespace corvalane
