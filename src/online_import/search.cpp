/*
 * Searches in two stages: the site's results page is fetched and its embedded JSON object is cut
 * out and walked for videos, and if that leaves the list empty, the downloader is run and its
 * output read line by line. Whatever goes wrong in the first stage is silent and only leads to the
 * second, so an Error handed to the caller comes from the downloader stage. Both stages fill the
 * same PreviewItem list, and the caller's thread is held until one has answered. Nothing is kept
 * between searches.
 */
#include "online_import/search.hpp"

#include <charconv>

#include "common/utf8.hpp"
#include "online_import/downloader_process.hpp"

namespace corvalane::online_import {
namespace {

constexpr std::size_t kMaxPageBytes = std::size_t{8} * 1024 * 1024;
constexpr int kHttpErrors = 400;
constexpr char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Chrome/124 Safari/537.36";
constexpr char kAcceptLanguage[] = "Accept-Language: en-US,en;q=0.9";

// The whole text must be one number: "12x" and an empty text give nothing. from_chars takes no
// leading "+", so one is dropped first.
std::optional<double> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  double value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Null for a missing key and for a value that is no object, so lookups can be chained without type
// checks. The pointer leads into the object and holds only while that lives.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string renderer_title(const Json& renderer) {
  const Json* title = member(renderer, "title");
  if (title == nullptr) return kUntitled;
  // Only the first run's text is taken. Missing or empty runs, or a text that is no string, fall
  // through to "simpleText".
  if (const Json* runs = member(*title, "runs"); runs != nullptr && runs->is_array() && !runs->empty()) {
    if (const Json* text = member(runs->front(), "text"); text != nullptr && text->is_string()) {
      return text->get<std::string>();
    }
  }
  if (const Json* simple = member(*title, "simpleText"); simple != nullptr && simple->is_string()) {
    return simple->get<std::string>();
  }
  return kUntitled;
}

// The quick road; nothing whenever the page cannot be had or understood.
std::vector<PreviewItem> results_page(std::string_view query, const SearchSettings& settings) {
  net::HttpsRequest request;
  request.url = settings.results_base + "/results?search_query=" + encode_query(query);
  request.max_bytes = kMaxPageBytes;
  request.total_timeout = settings.page_limit;
  request.headers = {kUserAgent, kAcceptLanguage};
  auto answer = net::https_get(request, settings.trust);
  // Each early return here gives an empty list, which search_online_blocking takes as the sign to
  // ask the downloader.
  if (!answer || answer->status >= kHttpErrors || !is_valid_utf8(answer->body)) return {};
  const auto data = initial_data_text(answer->body);
  if (!data) return {};
  // The last argument turns exceptions off: text that does not parse comes back as a discarded
  // value.
  Json value = Json::parse(data->begin(), data->end(), nullptr, false);
  if (value.is_discarded()) return {};
  std::vector<PreviewItem> list;
  collect_video_results(value, list);
  if (list.size() > kMaxSearchResults) list.resize(kMaxSearchResults);
  return list;
}

Result<std::vector<PreviewItem>> downloader_search(std::string_view query, const ToolSearch& tools,
                                                   const SearchSettings& settings) {
  auto program = downloader(tools);
  if (!program) return std::move(program).take_error();
  // The output is one JSON object per entry and line, which the loop below relies on. Both the
  // "ytsearch8:" prefix and the playlist end hold it to eight entries, and "--" ends the options
  // before the query.
  const std::vector<std::string> argv{program->string(),
                                      "--flat-playlist",
                                      "--dump-json",
                                      "--no-warnings",
                                      "--playlist-end",
                                      "8",
                                      "--socket-timeout",
                                      "8",
                                      "--",
                                      "ytsearch8:" + std::string(query)};
  const CapturedRun run = run_captured(argv, {settings.fallback_limit, settings.fallback_output_bytes});
  // The outcome comes before the exit status, which is looked at only for a run that started and
  // kept within its time and output limits.
  if (run.outcome == CapturedRun::Outcome::not_started)
    return Error{"Could not start online search: " + run.start_error};
  if (run.outcome == CapturedRun::Outcome::timed_out) return Error{"Online search timed out"};
  if (run.outcome == CapturedRun::Outcome::too_large) return Error{"Online search answer too large"};
  if (!run.status.success()) return Error{last_error(run.err)};
  std::vector<PreviewItem> items;
  std::string_view rest = run.out;
  // A last line without a newline is still read: find gives npos, substr takes all that is left,
  // and rest becomes empty to end the loop. Lines that are blank, do not parse or carry no id are
  // passed over, so a successful run may return an empty list and no Error.
  while (!rest.empty()) {
    const auto feed = rest.find('\n');
    const std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (line.empty()) continue;
    const Json value = Json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded()) continue;
    const Json* id = member(value, "id");
    if (id == nullptr || !id->is_string() || id->get<std::string>().empty()) continue;
    PreviewItem item;
    item.id = id->get<std::string>();
    const Json* title = member(value, "title");
    item.title = title != nullptr && title->is_string() ? title->get<std::string>() : kUntitled;
    const Json* page = member(value, "webpage_url");
    // The entry's own address is kept only if supported_url accepts it; otherwise the watch page
    // is built from the id.
    item.url = page != nullptr && page->is_string() && supported_url(page->get<std::string>())
                   ? page->get<std::string>()
                   : watch_url(item.id);
    if (const Json* duration = member(value, "duration"); duration != nullptr && duration->is_number()) {
      item.duration = duration->get<double>();
    }
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::string encode_query(std::string_view query) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : query) {
    // Unsigned, so that a byte above 0x7F gives a table index from 0 to 15. "é" is the bytes C3 A9
    // and becomes "%C3%A9"; a space becomes "%20".
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      out.push_back(c);
    } else {
      out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    }
  }
  return out;
}

std::optional<double> parse_clock_duration(std::string_view text) {
  double total = 0;
  while (true) {
    const auto colon = text.find(':');
    const auto part = read_number(text.substr(0, colon));
    if (!part) return std::nullopt;
    // Each further part moves the sum up by a factor of 60. For "1:02:03" the total goes 1, 62,
    // 3723. An empty part, as in "3:", is no number and ends the reading with nothing.
    total = total * 60 + *part;
    if (colon == std::string_view::npos) return total;
    text.remove_prefix(colon + 1);
  }
}

// The result is a view into the page, so the page must outlive it. A page that breaks off before
// the braces balance gives nothing.
std::optional<std::string_view> initial_data_text(std::string_view page) {
  auto at = page.find("var ytInitialData = ");
  if (at == std::string_view::npos) at = page.find("ytInitialData = ");
  if (at == std::string_view::npos) return std::nullopt;
  const auto open = page.find('{', at);
  if (open == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = open; i < page.size(); ++i) {
    const char c = page[i];
    // Braces inside strings do not count, or a title such as "a } b" would end the object early. A
    // backslash shields the next character, so an escaped quote does not close the string.
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      // For {"a":{"b":1}} the depth goes 1, 2, 1, 0, and the cut ends at the brace that brings it
      // to 0.
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return page.substr(open, i - open + 1);
    }
  }
  return std::nullopt;
}

void collect_video_results(const Json& value, std::vector<PreviewItem>& list) {
  // Checked on every entry, so the recursion winds down once the list is full; one call adds at
  // most one item itself.
  if (list.size() >= kMaxSearchResults) return;
  if (value.is_array()) {
    for (const auto& element : value) collect_video_results(element, list);
    return;
  }
  if (!value.is_object()) return;
  if (const Json* renderer = member(value, "videoRenderer")) {
    const Json* video_id = member(*renderer, "videoId");
    const std::string id = video_id != nullptr && video_id->is_string() ? video_id->get<std::string>() : "";
    // The same video may turn up in several places of the tree; the first one found keeps its
    // place. A missing id reads as empty and is left out.
    const bool known = std::any_of(list.begin(), list.end(), [&id](const PreviewItem& item) { return item.id == id; });
    if (!id.empty() && !known) {
      PreviewItem item{id, renderer_title(*renderer), watch_url(id), std::nullopt, false};
      if (const Json* length = member(*renderer, "lengthText")) {
        if (const Json* simple = member(*length, "simpleText"); simple != nullptr && simple->is_string()) {
          item.duration = parse_clock_duration(simple->get<std::string>());
        }
      }
      list.push_back(std::move(item));
    }
  }
  // The walk goes on into the renderer just read too, since further renderers may lie at any
  // depth.
  for (const auto& [key, member_value] : value.items()) collect_video_results(member_value, list);
}

Result<std::vector<PreviewItem>> search_online_blocking(std::string_view query, const ToolSearch& tools,
                                                        const SearchSettings& settings) {
  const std::string trimmed(trim_unicode_whitespace(lossy_utf8(query)));
  // The size is in bytes after trimming: "a" is too short, while a lone "é" has two bytes and is
  // searched.
  if (trimmed.size() < 2) return std::vector<PreviewItem>{};
  if (auto quick = results_page(trimmed, settings); !quick.empty()) return quick;
  return downloader_search(trimmed, tools, settings);
}

}  // namespace corvalane::online_import
