/*
 * Stores the guide's state as a small JSON file and joins it with the learning bundle for the
 * page. first_run and set_onboarding_guide both save through write_state, which replaces the whole
 * file, so a value to be kept has to be read beforehand. The learning tracks are not stored:
 * onboarding_state takes them from the bundle at each call.
 */
#include "onboarding/onboarding_state.hpp"

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"

namespace corvalane::onboarding {

OrderedJson to_json(const OnboardingView& view) {
  OrderedJson tracks = OrderedJson::array();
  for (const LearnTrack& track : view.learn_tracks) {
    tracks.push_back({{"file", track.file}, {"bpm", track.bpm}, {"key", track.key}});
  }
  OrderedJson json = OrderedJson::object();
  json["guide"] = view.guide;
  // Without a crate the member is null rather than left out, so the object has the same three
  // members either way.
  json["learnCrate"] = view.learn_crate ? OrderedJson(*view.learn_crate) : OrderedJson();
  json["learnTracks"] = std::move(tracks);
  return json;
}

std::filesystem::path state_path(const AppHandle& app) { return app.data_dir() / "onboarding.json"; }

std::optional<Onboarding> read_state(const std::filesystem::path& path) {
  auto text = read_regular_file(path);
  if (!text) return std::nullopt;
  auto parsed = parse_json_strict(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto guide = parsed->find("guide");
  if (guide == parsed->end() || !guide->is_string()) return std::nullopt;
  Onboarding state{guide->get<std::string>(), std::nullopt};
  // A missing "learnCrate" and a null one both mean no crate; another type rejects the whole
  // state, guide included.
  if (const auto crate = parsed->find("learnCrate"); crate != parsed->end() && !crate->is_null()) {
    if (!crate->is_string()) return std::nullopt;
    state.learn_crate = crate->get<std::string>();
  }
  return state;
}

Status write_state(const AppHandle& app, const Onboarding& state) {
  const std::filesystem::path path = state_path(app);
  std::error_code failure;
  std::filesystem::create_directories(path.parent_path(), failure);
  if (failure) return system_error(failure);
  OrderedJson json = OrderedJson::object();
  json["guide"] = state.guide;
  json["learnCrate"] = state.learn_crate ? OrderedJson(*state.learn_crate) : OrderedJson();
  return replace_file(path, json_text(json, JsonStyle::pretty));
}

Result<OnboardingView> onboarding_state(const AppHandle& app) {
  const auto state = read_state(state_path(app));
  if (!state) return OnboardingView{"skipped", std::nullopt, {}};
  OnboardingView view{state->guide, state->learn_crate, {}};
  // The bundle's crate name is not compared with the stored one.
  if (view.learn_crate) {
    // A bundle that can't be read only leaves the track list empty; the guide and crate name are
    // still returned.
    if (auto learn = bundle(app)) view.learn_tracks = std::move(learn->tracks);
  }
  return view;
}

Status set_onboarding_guide(const AppHandle& app, std::string_view guide) {
  // "skipped" is refused here, although first_run stores it.
  if (guide != "pending" && guide != "done" && guide != "dismissed") return Error{"Unknown guide state"};
  // With "pending" and "Learn" stored, "done" writes "done" and "Learn". An unreadable state does
  // not fail the call: the file is written anew with a null crate.
  const auto stored = read_state(state_path(app));
  return write_state(app, {std::string(guide), stored ? stored->learn_crate : std::nullopt});
}

}  // namespace corvalane::onboarding
