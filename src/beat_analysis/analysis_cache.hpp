// The on-disk cache that makes every analysis a one-time cost: one file per
// track state, named by the SHA-256 of the version and model files, path,
// size and mtime.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::beat_analysis {

struct CacheLocation {
  std::string key;  // 64 lowercase hex digits
  std::filesystem::path dir;
  std::filesystem::path file;  // dir / key + ".json"
};

// Four lines: version (with the models' digest, see cache_version), path
// (invalid UTF-8 replaced), size, mtime in whole seconds.
[[nodiscard]] std::string cache_key_text(std::string_view version, const std::filesystem::path& path,
                                         std::uintmax_t size, std::int64_t mtime_s);

// The system's message when the file's metadata cannot be read.
[[nodiscard]] Result<CacheLocation> cache_location(const AppHandle& app, const std::filesystem::path& path);

// The stored object when the file parses, its "version" is the current one and it
// holds a usable grid (is_usable_entry).
[[nodiscard]] std::optional<Json> probe_cache(const CacheLocation& location, std::string_view version);

// Writes the entry compactly through a temporary sibling (see replace_file).
[[nodiscard]] Status store_cache(const CacheLocation& location, const Json& entry);

// True for the temporary names an entry is written under ("<key>.json.tmp-…").
bool is_cache_temporary_name(std::string_view name);

// Removes the entry temporaries that a killed or powered-off run left in the
// cache folder under `data_dir`. Entries stay, and so does every temporary an
// analysis still writes (in this run or another one).
void remove_abandoned_cache_temporaries(const std::filesystem::path& data_dir);

}  // namespace corvalane::beat_analysis
