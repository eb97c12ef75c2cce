#include "online_import/downloader.hpp"

#include <cstdlib>
#include <system_error>

#include "common/sha256.hpp"
#include "common/utf8.hpp"
#include "online_import/sites.hpp"

namespace corvalane::online_import {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kErrorCharacters = 240;
constexpr std::string_view kErrorPrefix = "ERROR: ";

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

bool is_regular_file_followed(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);  // follows links
}

// The shipped tool folder's entry, of any kind.
std::optional<fs::path> shipped(const ToolSearch& search, std::string_view name) {
  if (search.bin.empty()) return std::nullopt;
  const fs::path entry = search.bin / name;
  std::error_code ignored;
  if (!fs::exists(fs::symlink_status(entry, ignored))) return std::nullopt;
  return entry;
}

}  // namespace

ToolSearch ToolSearch::from_environment(const AppHandle& app) {
  ToolSearch search;
  search.downloader_override = environment("CORVALANE_YTDLP");
  search.path = environment("PATH");
  const fs::path resources = app.resource_dir();
  if (!resources.empty()) search.bin = resources / "bin";
  return search;
}

std::optional<fs::path> installed_tool(std::string_view name, const ToolSearch& search) {
  if (search.path) {
    std::string_view rest = *search.path;
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (entry.starts_with('/')) {
        const fs::path candidate = fs::path(entry) / name;
        if (is_regular_file_followed(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& folder : search.system_folders) {
    const fs::path candidate = folder / name;
    if (is_regular_file_followed(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<fs::path> downloader(const ToolSearch& search) {
  if (search.downloader_override) return fs::path(*search.downloader_override);
  if (auto bundled = shipped(search, "yt-dlp")) return *bundled;
  if (auto installed = installed_tool("yt-dlp", search)) return *installed;
  return Error{kDownloaderMissing};
}

std::optional<fs::path> converter(const ToolSearch& search) {
  if (auto bundled = shipped(search, "ffmpeg")) return bundled;
  return installed_tool("ffmpeg", search);
}

void add_audio_args(std::vector<std::string>& args, const ToolSearch& search) {
  if (auto ffmpeg = converter(search)) {
    // Absolute: the downloader runs in the crate's folder.
    std::error_code ignored;
    ffmpeg = fs::absolute(*ffmpeg, ignored);
    args.insert(args.end(), {"-f", "bestaudio", "-x", "--audio-format", "mp3", "--audio-quality", "0",
                             "--embed-metadata", "--ffmpeg-location", ffmpeg->string()});
  } else {
    args.insert(args.end(), {"-f", "bestaudio[ext=m4a]/bestaudio[ext=mp3]"});
  }
}

void add_runtime_args(std::vector<std::string>& args, std::string_view url, const ToolSearch& search) {
  if (!mentions_video_site(url)) return;
  args.insert(args.end(), {"--extractor-args", "youtube:player_client=web_embedded"});
  // Never "--remote-components": it makes the downloader fetch and run code.
  // Debian's downloader refuses both runtime options, so the runtime's is
  // passed only when a runtime ships with the console.
  if (auto deno = shipped(search, "deno")) args.insert(args.end(), {"--js-runtimes", "deno:" + deno->string()});
}

fs::path partial_folder(std::string_view item_id) {
  // A digest, never the id itself: the id is the site's text.
  return fs::path(kPartialFolder) / sha256_hex(item_id).substr(0, 16);
}

std::vector<std::string> track_command(const fs::path& downloader_path, const std::string& url,
                                       std::string_view item_id, const ToolSearch& search) {
  std::vector<std::string> args{downloader_path.string()};
  add_runtime_args(args, url, search);
  add_audio_args(args, search);
  args.insert(args.end(), {
                              "--no-playlist",
                              "--continue",
                              "--newline",
                              "--retries",
                              "3",
                              "--fragment-retries",
                              "3",
                              "--retry-sleep",
                              "exp=1:10",
                              "--progress-template",
                              "download:CVPROGRESS:%(progress._percent_str)s|%(progress.eta)s",
                              "--print",
                              "after_move:CVFILE:%(filepath)s",
                              // Without it, a downloader asked to print stays quiet about progress.
                              "--progress",
                              // The run's working folder is the crate: the crate's name is in no
                              // template and no path the downloader expands ("%", "$", "~").
                              "--download-archive",
                              std::string(kArchiveFileName),
                              // Downloads and conversions happen in a hidden folder; the track is
                              // moved into the crate only once converted whole.
                              "-P",
                              "temp:" + partial_folder(item_id).string(),
                              "-o",
                              "%(title)s [%(id)s].%(ext)s",
                              // Whatever the URL holds, it is never read as an option.
                              "--",
                              url,
                          });
  return args;
}

std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size() && seen < count; ++seen) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return text.substr(0, at);
}

std::optional<std::string> error_line(std::string_view line) {
  std::string_view text = trim_unicode_whitespace(line);
  if (text.empty()) return std::nullopt;
  while (text.starts_with(kErrorPrefix)) text.remove_prefix(kErrorPrefix.size());
  return std::string(first_characters(text, kErrorCharacters));
}

std::string last_error(std::string_view stream) {
  const std::string text = lossy_utf8(stream);
  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (true) {
    const auto feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    rest.remove_prefix(feed + 1);
  }
  std::optional<std::string_view> chosen;
  for (auto it = lines.rbegin(); it != lines.rend() && !chosen; ++it) {
    if (it->find("ERROR:") != std::string_view::npos) chosen = *it;
  }
  for (auto it = lines.rbegin(); it != lines.rend() && !chosen; ++it) {
    if (!trim_unicode_whitespace(*it).empty()) chosen = *it;
  }
  if (!chosen) return "Download failed";
  auto line = error_line(*chosen);
  // A line of "ERROR: " alone trims to "ERROR:", which stays.
  return line ? *line : "Download failed";
}

}  // namespace corvalane::online_import
