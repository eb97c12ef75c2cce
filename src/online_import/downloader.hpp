// Finding the downloader and the converter, the argument groups every
// downloader run shares, and the one line a failed run is reported by.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"

namespace corvalane::online_import {

inline constexpr char kDownloaderMissing[] = "yt-dlp is not bundled or installed";

// Where tools are looked for, read from the environment at each call so a
// tool installed while the console runs is found by the next run.
struct ToolSearch {
  std::optional<std::string> downloader_override;  // CORVALANE_YTDLP, even when empty
  std::optional<std::string> path;                 // PATH
  std::filesystem::path bin;                       // the tool folder shipped beside the executable
  std::vector<std::filesystem::path> system_folders{"/usr/local/bin", "/usr/bin"};

  static ToolSearch from_environment(const AppHandle& app);
};

// The first regular file (links followed) named `name` in an absolute PATH
// entry, then in the system folders. Empty and relative PATH entries are
// skipped: they would name whatever the current folder holds.
std::optional<std::filesystem::path> installed_tool(std::string_view name, const ToolSearch& search);

// CORVALANE_YTDLP unchecked, else bin/yt-dlp when present, else an installed
// copy; fails with kDownloaderMissing.
Result<std::filesystem::path> downloader(const ToolSearch& search);

// bin/ffmpeg when present, else an installed copy.
std::optional<std::filesystem::path> converter(const ToolSearch& search);

// Extraction to MP3 through the converter, or the best M4A or MP3 stream as
// it stands when there is none.
void add_audio_args(std::vector<std::string>& args, const ToolSearch& search);

// The video site's player choice, and its script runtime when one ships in
// bin/. Nothing lets the downloader fetch and run remote code.
void add_runtime_args(std::vector<std::string>& args, std::string_view url, const ToolSearch& search);

// In a crate: the downloader's record of the tracks it brought.
inline constexpr std::string_view kArchiveFileName = ".corvalane-download-archive";
// In a crate: where downloads are made and converted before they move in.
inline constexpr std::string_view kPartialFolder = ".corvalane-partial";

// One item's own working folder, relative to its crate.
std::filesystem::path partial_folder(std::string_view item_id);

// The whole command line of one track's download, run in its crate's folder.
std::vector<std::string> track_command(const std::filesystem::path& downloader_path, const std::string& url,
                                       std::string_view item_id, const ToolSearch& search);

// The last line holding "ERROR:" (else the last non-blank line, else
// "Download failed"), trimmed, without leading "ERROR: ", at most 240
// characters.
std::string last_error(std::string_view stream);

// A downloader's error-stream line (valid UTF-8) as the user sees it, or
// nothing for a blank line.
std::optional<std::string> error_line(std::string_view line);

// The first `count` characters (code points) of UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace corvalane::online_import
