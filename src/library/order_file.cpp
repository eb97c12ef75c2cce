/*
 * Merges a saved track order with what the crate folder holds now and writes the result back.
 * Reading the order is lenient: an unusable file simply gives no order. Listing the folder and
 * replacing the file do report their errors. Both functions that add tracks list the folder, pass
 * that list through ordered_tracks, put the new names at the end and replace the file. They take
 * no lock themselves, so a reorder landing between their read and their write would be lost unless
 * the caller holds the library lock.
 */
#include "library/order_file.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "common/atomic_file.hpp"
#include "common/json_text.hpp"
#include "common/utf8.hpp"
#include "library/folder_entries.hpp"
#include "library/names.hpp"

namespace corvalane::library {
namespace {

// The order file's names, or nothing when it is missing or not an array of texts.
std::optional<std::vector<std::string>> read_order_file(const std::filesystem::path& crate_folder) {
  // read_regular_file: a FIFO in place of the order file must not block a listing.
  auto text = read_regular_file(crate_folder / kOrderFileName);
  if (!text) return std::nullopt;
  auto parsed = parse_json_strict(*text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<std::string> listed;
  listed.reserve(parsed->size());
  for (const auto& entry : *parsed) {
    // One entry that is not a text discards the whole list, so a damaged file never gives a
    // partial order.
    if (!entry.is_string()) return std::nullopt;
    listed.push_back(entry.get<std::string>());
  }
  return listed;
}

}  // namespace

std::vector<std::string> ordered_tracks(const std::filesystem::path& crate_folder, std::vector<std::string> names) {
  std::sort(names.begin(), names.end());  // std::string compares bytes as unsigned, like memcmp
  const auto listed = read_order_file(crate_folder);
  if (!listed) return names;

  // Unplaced positions per name, in sorted order; a name listed twice is
  // placed at its first listing.
  std::unordered_map<std::string_view, std::vector<std::size_t>> unplaced;
  // Walking backwards leaves the lowest index at the back of each vector: sorted names a, a, b
  // give a -> [1, 0], and the first listing of a takes index 0. The string_view keys point into
  // `names`, so its strings must stay put until the lookups are done.
  for (std::size_t i = names.size(); i-- > 0;) unplaced[names[i]].push_back(i);
  std::vector<bool> placed(names.size(), false);
  std::vector<std::string> result;
  result.reserve(names.size());
  for (const std::string& entry : *listed) {
    const auto found = unplaced.find(entry);
    // Skips a listed name that is no longer among `names` or whose copies are all placed. Names a,
    // b, c with the list c, x, c, a give c, a, and b follows from the loop below.
    if (found == unplaced.end() || found->second.empty()) continue;
    const std::size_t index = found->second.back();
    found->second.pop_back();
    placed[index] = true;
    // Copied, not moved: a map key still views this string, and a later find may compare against
    // it.
    result.push_back(names[index]);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!placed[i]) result.push_back(std::move(names[i]));
  }
  return result;
}

std::string order_file_text(const std::vector<std::string>& names) {
  return json_text(OrderedJson(names), JsonStyle::pretty);
}

Status write_order_file(const std::filesystem::path& crate_folder, const std::vector<std::string>& names) {
  return replace_file(crate_folder / kOrderFileName, order_file_text(names));
}

Result<std::vector<std::string>> crate_track_files(const std::filesystem::path& crate_folder) {
  auto entries = folder_entry_names(crate_folder, ReadErrors::skip);
  if (!entries) return std::move(entries).take_error();
  std::vector<std::string> tracks;
  for (std::string& name : *entries) {
    // The UTF-8 test is needed because these names end up in a JSON file, whose text is UTF-8.
    if (!is_valid_utf8(name) || !is_audio(name) || !is_regular(crate_folder / name)) continue;
    tracks.push_back(std::move(name));
  }
  return tracks;
}

Status append_track_order(const std::filesystem::path& crate_folder, std::string_view name) {
  auto tracks = crate_track_files(crate_folder);
  if (!tracks) return std::move(tracks).take_error();
  // Taken out first so that the name appears once, at the end, even if the order file lists it
  // further up; ordered_tracks ignores listings without a matching name.
  std::erase(*tracks, name);
  std::vector<std::string> order = ordered_tracks(crate_folder, std::move(*tracks));
  order.emplace_back(name);
  return write_order_file(crate_folder, order);
}

}  // namespace corvalane::library

namespace corvalane::library {

Status extend_track_order(const std::filesystem::path& crate_folder, const std::vector<std::string>& added) {
  auto tracks = crate_track_files(crate_folder);
  if (!tracks) return std::move(tracks).take_error();
  const std::unordered_set<std::string> added_names(added.begin(), added.end());
  // Read here as well as inside ordered_tracks, because the split below must know which added
  // names already have a place. With the list b, the folder a, b, c, d and `added` d, c, the
  // outcome is b, a, d, c.
  const auto listed = read_order_file(crate_folder);
  const std::unordered_set<std::string> listed_names =
      listed ? std::unordered_set<std::string>(listed->begin(), listed->end()) : std::unordered_set<std::string>{};

  // Added tracks the order file does not place go last, in copy order;
  // everything else takes its usual place.
  std::vector<std::string> placed;
  std::unordered_set<std::string> present;
  for (std::string& name : *tracks) {
    // Must copy the name before the next line may move it away.
    present.insert(name);
    if (!added_names.contains(name) || listed_names.contains(name)) placed.push_back(std::move(name));
  }
  std::vector<std::string> order = ordered_tracks(crate_folder, std::move(placed));
  for (const std::string& name : added) {
    // An added file that has since left the folder is not written to the order.
    if (present.contains(name) && !listed_names.contains(name)) order.push_back(name);
  }
  return write_order_file(crate_folder, order);
}

}  // namespace corvalane::library
