// One search or preview result: what the page lists and sends back to queue.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace corvalane::online_import {

struct PreviewItem {
  std::string id;
  std::string title;  // "Untitled track" when the site gives none
  std::string url;    // what the downloader is later given for this one track
  std::optional<double> duration;
  bool already_imported = false;

  bool operator==(const PreviewItem&) const = default;
};

inline constexpr char kUntitled[] = "Untitled track";

inline OrderedJson to_json(const PreviewItem& item) {
  OrderedJson out = OrderedJson::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["url"] = item.url;
  out["duration"] = item.duration ? OrderedJson(*item.duration) : OrderedJson(nullptr);
  out["already_imported"] = item.already_imported;
  return out;
}

// The JSON reader's own message, without its exception tag
// ("[json.exception.parse_error.101] ").
inline std::string json_reader_message(const std::exception& failure) {
  std::string_view text = failure.what();
  if (text.starts_with("[json.exception.")) {
    if (const auto end = text.find("] "); end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace corvalane::online_import
