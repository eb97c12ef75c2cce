/*
 * Builds the version text that starts each cache key from the analysis version and one digest over
 * both model files. The digest is made on the first request for a folder and kept in a map for the
 * life of the process, behind a mutex. A folder whose files cannot be read gives the text for no
 * models and leaves no entry behind.
 */
#include "beat_analysis/model_digest.hpp"

#include <map>
#include <mutex>

#include "beat_analysis/analysis_version.hpp"
#include "common/atomic_file.hpp"
#include "common/sha256.hpp"

namespace corvalane::beat_analysis {

std::filesystem::path model_folder(const AppHandle& app) { return app.resource_dir() / "resources" / "meter-line"; }

std::optional<std::string> model_files_digest(const std::filesystem::path& folder) {
  std::string digests;
  for (const char* file : {kMelModelFile, kBeatModelFile}) {
    auto bytes = read_regular_file(folder / file);
    if (!bytes) return std::nullopt;
    // The hex digests are joined, not the file contents, so where one file ends and the next
    // begins always counts.
    digests += sha256_hex(*bytes);
  }
  return sha256_hex(digests);
}

std::string cache_version(const AppHandle& app) {
  // Only a digest that could be made is kept: models fetched after a failed
  // first analysis count from then on.
  static std::mutex lock;
  static std::map<std::filesystem::path, std::string> known;
  const std::filesystem::path folder = model_folder(app);
  // Held while the files are read and hashed too, so calls that arrive together for a new folder
  // hash it once and the later ones wait.
  std::lock_guard guard(lock);
  auto it = known.find(folder);
  if (it == known.end()) {
    auto digest = model_files_digest(folder);
    if (!digest) return analysis_version() + " models:none";
    it = known.emplace(folder, *digest).first;
  }
  return analysis_version() + " models:" + it->second;
}

}  // namespace corvalane::beat_analysis
