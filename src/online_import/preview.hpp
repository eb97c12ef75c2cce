// What a pasted link holds, before anything is downloaded: one metadata run
// of the downloader, the crate's archived ids and the space it would need.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "online_import/downloader.hpp"
#include "online_import/preview_item.hpp"

namespace corvalane::online_import {

struct ImportPreview {
  std::string source_url;
  std::string title;
  std::uint64_t item_count = 0;
  std::uint64_t estimated_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::uint64_t already_imported = 0;
  std::vector<PreviewItem> items;
};

OrderedJson to_json(const ImportPreview& preview);

inline constexpr char kPreviewTooLarge[] = "The link's track list is too large to preview (over 64 MB)";

struct PreviewSettings {
  std::chrono::milliseconds limit{120000};           // then the downloader's group is killed
  std::size_t output_bytes = std::size_t{64} << 20;  // likewise past this much metadata
};

// The ids a crate's download archive lists: the last word of each line.
std::vector<std::string> archive_ids_in(std::string_view archive);
// Of the named crate; empty when the root, the crate or the file is missing.
std::vector<std::string> archive_ids(std::string_view crate);

Result<ImportPreview> preview_import(const std::string& url, const std::string& crate_name, bool playlist,
                                     const AppHandle& app, const ToolSearch& tools,
                                     const PreviewSettings& settings = {});

}  // namespace corvalane::online_import
