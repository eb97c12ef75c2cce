/*
 * Asks the downloader to describe a link and turns its JSON answer into a preview of tracks, sizes
 * and free space. Input and tool are checked before the child is started; its outcome is checked
 * before its output is parsed. Entries are then matched against the ids in the crate's archive
 * file, so the page can show what is already there. Nothing is downloaded or queued at this stage.
 */
#include "online_import/preview.hpp"

#include <algorithm>

#include "common/atomic_file.hpp"
#include "common/utf8.hpp"
#include "library/library_root.hpp"
#include "library/names.hpp"
#include "online_import/downloader_process.hpp"
#include "online_import/job_commands.hpp"
#include "online_import/sites.hpp"

namespace corvalane::online_import {
namespace {

// The pointer goes into the given object and is valid as long as that object is. A member holding
// JSON null is found, so callers still test its type.
const Json* member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const Json& object, const char* key) {
  const Json* value = member(object, key);
  // A member of another type counts as absent: a numeric id gives nothing, not its digits.
  return value != nullptr && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// An entry's own address when usable; else the watch page for video-site
// sources, else the source itself (an audio-site set without entry addresses).
std::string entry_url(const Json& entry, const std::string& id, const std::string& source_url) {
  const Json* page = member(entry, "webpage_url");
  // Looked at only when "webpage_url" is missing altogether. The address found must also be a
  // supported one, or the fallbacks below apply.
  if (page == nullptr) page = member(entry, "url");
  if (page != nullptr && page->is_string() && supported_url(page->get<std::string>())) return page->get<std::string>();
  if (source_url.find(kVideoStem) != std::string::npos) return watch_url(id);
  return source_url;
}

}  // namespace

OrderedJson to_json(const ImportPreview& preview) {
  OrderedJson out = OrderedJson::object();
  out["source_url"] = preview.source_url;
  out["title"] = preview.title;
  out["item_count"] = preview.item_count;
  out["estimated_bytes"] = preview.estimated_bytes;
  out["available_bytes"] = preview.available_bytes;
  out["already_imported"] = preview.already_imported;
  OrderedJson items = OrderedJson::array();
  // Items keep their order in the preview, and the ordered object keeps its keys in the order they
  // are set here.
  for (const auto& item : preview.items) items.push_back(to_json(item));
  out["items"] = std::move(items);
  return out;
}

// Takes the last word of each line that is not blank: "youtube abc12 \r\n" gives "abc12", and a
// line with a single word gives that word.
std::vector<std::string> archive_ids_in(std::string_view archive) {
  std::vector<std::string> ids;
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  while (!archive.empty()) {
    const auto feed = archive.find('\n');
    std::string_view line = archive.substr(0, feed);
    // The rest is cut off before the line is examined, so skipping a blank line still moves on and
    // the loop ends.
    archive = feed == std::string_view::npos ? std::string_view() : archive.substr(feed + 1);
    // On an all-blank line the search finds nothing, and adding 1 to that result wraps to 0,
    // leaving an empty line.
    line = line.substr(0, line.find_last_not_of(kBlanks) + 1);
    if (line.empty()) continue;
    const auto blank = line.find_last_of(kBlanks);
    ids.emplace_back(blank == std::string_view::npos ? line : line.substr(blank + 1));
  }
  return ids;
}

// A missing library, an unreadable file or invalid UTF-8 all give an empty list, so the preview
// goes on and shows its tracks as not yet imported.
std::vector<std::string> archive_ids(std::string_view crate) {
  auto library = root();
  if (!library) return {};
  auto text = read_regular_file(*library / std::string(crate) / kArchiveFileName);
  if (!text || !is_valid_utf8(*text)) return {};
  return archive_ids_in(*text);
}

Result<ImportPreview> preview_import(const std::string& url, const std::string& crate_name, bool playlist,
                                     const AppHandle& app, const ToolSearch& tools, const PreviewSettings& settings) {
  if (!supported_url(url)) return Error{"Use a YouTube or SoundCloud URL"};
  auto crate = library::safe_name(crate_name);
  if (!crate) return std::move(crate).take_error();
  auto program = downloader(tools);
  if (!program) return std::move(program).take_error();

  std::vector<std::string> argv{program->string()};
  add_runtime_args(argv, url, tools);
  // The flat listing describes a playlist's entries without resolving each one, which keeps long
  // lists quick. The double dash ends the options, so the link after it is taken as an address
  // even if it starts with a dash.
  argv.insert(argv.end(), {"--dump-single-json", "--flat-playlist", "--no-warnings",
                           playlist ? "--yes-playlist" : "--no-playlist", "--", url});
  const CapturedRun run = run_captured(argv, {settings.limit, settings.output_bytes});
  // The exit status is looked at last, since it means something only for a child that started and
  // ended within both limits.
  if (run.outcome == CapturedRun::Outcome::not_started) return Error{"Could not start yt-dlp: " + run.start_error};
  if (run.outcome == CapturedRun::Outcome::timed_out) return Error{"Preview timed out"};
  if (run.outcome == CapturedRun::Outcome::too_large) return Error{kPreviewTooLarge};
  if (!run.status.success()) return Error{last_error(run.err)};

  Json metadata;
  try {
    metadata = Json::parse(run.out);
  } catch (const std::exception& failure) {
    return Error{"Invalid metadata response: " + json_reader_message(failure)};
  }
  const Json* listed = member(metadata, "entries");
  // A single track has no "entries" list, so its metadata is wrapped as a list of one and goes
  // through the same loop.
  const Json entries = listed != nullptr && listed->is_array() ? *listed : Json::array({metadata});
  const std::vector<std::string> archived = archive_ids(*crate);

  ImportPreview preview;
  preview.source_url = url;
  double summed = 0;
  for (const auto& entry : entries) {
    const auto id = text_member(entry, "id");
    // An entry without a text id is dropped, as the id is needed for the archive check and the
    // watch address. It then counts in neither the total nor the estimate.
    if (!id || id->empty()) continue;
    PreviewItem item;
    item.id = *id;
    item.title = text_member(entry, "title").value_or(kUntitled);
    item.url = entry_url(entry, *id, url);
    // A track of unknown length is listed but adds nothing to the estimate. Tracks of 200 and 100
    // seconds plus one unknown give 300 × 24,000 = 7,200,000 bytes.
    if (const Json* duration = member(entry, "duration"); duration != nullptr && duration->is_number()) {
      item.duration = duration->get<double>();
      summed += *item.duration;
    }
    item.already_imported = std::find(archived.begin(), archived.end(), item.id) != archived.end();
    // Tracks already imported are counted but stay in the list and in the estimate.
    if (item.already_imported) ++preview.already_imported;
    preview.items.push_back(std::move(item));
  }
  if (preview.items.empty()) return Error{"No downloadable tracks were found"};
  preview.item_count = preview.items.size();
  preview.estimated_bytes = estimated_bytes(summed);

  auto library = root();
  if (!library) return std::move(library).take_error();
  // Unknown free space is shown as 0 and does not fail the preview; start_import makes the
  // decision later with its own measurement.
  preview.available_bytes = app.available_space(*library).value_or(0);
  // A list without a title takes its first track's; one exists, since an empty preview has already
  // returned an error.
  preview.title = text_member(metadata, "title").value_or(preview.items.front().title);
  return preview;
}

}  // namespace corvalane::online_import
