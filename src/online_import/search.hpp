// Online search: the video site's own results page first, which is quick,
// then the downloader's search when that page yields nothing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"
#include "net/https_get.hpp"
#include "online_import/downloader.hpp"
#include "online_import/preview_item.hpp"
#include "online_import/sites.hpp"

namespace corvalane::online_import {

inline constexpr std::size_t kMaxSearchResults = 12;

struct SearchSettings {
  std::string results_base{kVideoPages};  // the results page is this + "/results?search_query=…"
  net::TlsTrust trust;                    // the system's CA store; tests bring their own
  std::chrono::milliseconds page_limit{8000};
  std::chrono::milliseconds fallback_limit{30000};
  std::size_t fallback_output_bytes = std::size_t{8} << 20;  // eight results are a few KiB
};

// Percent-encoding of the query's UTF-8 bytes: letters, digits and "-._~"
// pass, every other byte becomes "%XX".
std::string encode_query(std::string_view query);

// "3:45" → 225, "1:02:03" → 3723, "42" → 42; nothing when a part is not a number.
std::optional<double> parse_clock_duration(std::string_view text);

// The text of the page's initial-data object, cut out by brace matching.
std::optional<std::string_view> initial_data_text(std::string_view page);

// Appends the video renderers found depth-first (object keys in byte order),
// each id once, up to 12.
void collect_video_results(const Json& value, std::vector<PreviewItem>& list);

// The whole search; at most 12 results, none for a query under two bytes.
Result<std::vector<PreviewItem>> search_online_blocking(std::string_view query, const ToolSearch& tools,
                                                        const SearchSettings& settings = {});

}  // namespace corvalane::online_import
