/*
 * Turns the text of learn.json into a LearnBundle, stopping at the first thing that doesn't fit,
 * so a caller gets either every track or an error. Control runs from bundle, which reads the file,
 * to parse_bundle, which checks the top level, and on to read_track for each array entry. Read and
 * JSON errors pass through as they are; a wrong shape is worded by not_a_bundle. Nothing is kept
 * between calls, so each call of bundle reads the file again.
 */
#include "onboarding/learn_bundle.hpp"

#include "common/atomic_file.hpp"

namespace corvalane::onboarding {
namespace {

Error not_a_bundle(const std::string& why) { return Error{"learn.json is not a learning bundle: " + why}; }

Result<LearnTrack> read_track(const OrderedJson& entry, std::size_t index) {
  // Counted from one for the message: index 0 is reported as "track 1".
  const std::string where = "track " + std::to_string(index + 1);
  const OrderedJson* file = nullptr;
  const OrderedJson* bpm = nullptr;
  const OrderedJson* key = nullptr;
  const OrderedJson* analysis = nullptr;
  if (entry.is_object()) {
    // A missing member becomes a null pointer, so the checks after both forms reject it just like
    // one of the wrong type.
    auto member = [&entry](const char* name) -> const OrderedJson* {
      const auto found = entry.find(name);
      return found == entry.end() ? nullptr : &*found;
    };
    file = member("file");
    bpm = member("bpm");
    key = member("key");
    analysis = member("analysis");
  } else if (entry.is_array()) {
    // The sequence form: file, bpm, key and, optionally, the analysis.
    if (entry.size() < 3 || entry.size() > 4)
      return not_a_bundle(where + " has " + std::to_string(entry.size()) + " members");
    file = &entry[0];
    bpm = &entry[1];
    key = &entry[2];
    if (entry.size() == 4) analysis = &entry[3];
  } else {
    return not_a_bundle(where + " is neither an object nor an array");
  }
  if (file == nullptr || !file->is_string()) return not_a_bundle(where + ": \"file\" must be a text");
  if (bpm == nullptr || !bpm->is_number()) return not_a_bundle(where + ": \"bpm\" must be a number");
  if (key == nullptr || !key->is_string()) return not_a_bundle(where + ": \"key\" must be a text");
  // The analysis is passed on whatever its JSON type; seed_cached_analysis ignores one that is not
  // an object.
  return LearnTrack{file->get<std::string>(), bpm->get<double>(), key->get<std::string>(),
                    analysis != nullptr ? *analysis : OrderedJson()};
}

}  // namespace

std::filesystem::path learn_dir(const AppHandle& app) { return app.resource_dir() / "resources" / "learn"; }

Result<LearnBundle> parse_bundle(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed) return std::move(parsed).take_error();
  if (!parsed->is_object()) return not_a_bundle("not an object");
  LearnBundle bundle;
  // Unlike "tracks", a missing or non-text "crate" does not fail the bundle: the default name
  // stays.
  if (const auto crate = parsed->find("crate"); crate != parsed->end() && crate->is_string()) {
    bundle.crate = crate->get<std::string>();
  }
  const auto tracks = parsed->find("tracks");
  if (tracks == parsed->end() || !tracks->is_array()) return not_a_bundle("\"tracks\" must be an array");
  for (std::size_t i = 0; i < tracks->size(); ++i) {
    auto track = read_track((*tracks)[i], i);
    if (!track) return std::move(track).take_error();
    bundle.tracks.push_back(std::move(*track));
  }
  return bundle;
}

Result<LearnBundle> bundle(const AppHandle& app) {
  auto text = read_regular_file(learn_dir(app) / "learn.json");
  if (!text) return std::move(text).take_error();
  return parse_bundle(*text);
}

}  // namespace corvalane::onboarding
