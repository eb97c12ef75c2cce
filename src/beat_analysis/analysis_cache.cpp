#include "beat_analysis/analysis_cache.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "beat_analysis/cache_entry_check.hpp"
#include "beat_analysis/model_digest.hpp"
#include "common/atomic_file.hpp"
#include "common/sha256.hpp"
#include "common/system_error.hpp"
#include "common/temporary_file.hpp"
#include "common/utf8.hpp"
#include "library/abandoned_files.hpp"

namespace corvalane::beat_analysis {

std::string cache_key_text(std::string_view version, const std::filesystem::path& path, std::uintmax_t size,
                           std::int64_t mtime_s) {
  std::string text(version);
  text += '\n';
  text += lossy_utf8(path.native());
  text += '\n';
  text += std::to_string(size);
  text += '\n';
  text += std::to_string(mtime_s < 0 ? 0 : mtime_s);
  return text;
}

namespace {

constexpr std::string_view kEntryExtension = ".json";
constexpr std::size_t kKeyLength = 64;
// An entry is a few hundred bytes of JSON; anything this large is damage,
// never read whole.
constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 20;

std::filesystem::path cache_dir(const std::filesystem::path& data_dir) {
  return data_dir / "analysis-cache" / "meter-line";
}

}  // namespace

Result<CacheLocation> cache_location(const AppHandle& app, const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return error(system_error_text(errno));
  const std::string key = sha256_hex(
      cache_key_text(cache_version(app), path, static_cast<std::uintmax_t>(info.st_size), info.st_mtim.tv_sec));
  CacheLocation location{key, cache_dir(app.data_dir()), {}};
  location.file = location.dir / (key + std::string(kEntryExtension));
  return location;
}

std::optional<Json> probe_cache(const CacheLocation& location, std::string_view version) {
  auto bytes = read_small_regular_file(location.file, kMaxEntryBytes);
  if (!bytes) return std::nullopt;
  // The JSON reader stops at a NUL as at the end of its input, so an entry
  // followed by the zeros a crash can leave would still read as whole.
  if (bytes->find('\0') != std::string::npos) return std::nullopt;
  Json entry = Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!entry.is_object()) return std::nullopt;
  const auto stored = entry.find("version");
  if (stored == entry.end() || !stored->is_string() || stored->get_ref<const std::string&>() != version) {
    return std::nullopt;
  }
  if (!is_usable_entry(entry)) return std::nullopt;
  return entry;
}

Status store_cache(const CacheLocation& location, const Json& entry) {
  std::error_code failure;
  std::filesystem::create_directories(location.dir, failure);
  if (failure) return error(system_error_text(failure.value()));
  return replace_file(location.file, json_text(entry));
}

bool is_cache_temporary_name(std::string_view name) {
  const auto stem = temporary_stem(name);
  if (!stem || stem->size() != kKeyLength + kEntryExtension.size() || !stem->ends_with(kEntryExtension)) return false;
  return stem->substr(0, kKeyLength).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void remove_abandoned_cache_temporaries(const std::filesystem::path& data_dir) {
  library::remove_abandoned_temporaries(cache_dir(data_dir), is_cache_temporary_name);
}

}  // namespace corvalane::beat_analysis
