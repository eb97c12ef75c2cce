// The onboarding state file "onboarding.json" in the data folder: whether the
// page runs its "Get started" guide, and which learning crate first run made.
// The page reads it with onboarding_state and moves the guide on with
// set_onboarding_guide.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"
#include "onboarding/learn_bundle.hpp"

namespace corvalane::onboarding {

struct Onboarding {
  std::string guide;  // "pending", "done", "dismissed" or "skipped"
  std::optional<std::string> learn_crate;
};

// What the page is told: the state, and the learning tracks' tempo and key
// while the learning crate exists in the state.
struct OnboardingView {
  std::string guide;
  std::optional<std::string> learn_crate;
  std::vector<LearnTrack> learn_tracks;  // sent without their analysis
};

OrderedJson to_json(const OnboardingView& view);

// data folder / "onboarding.json"
std::filesystem::path state_path(const AppHandle& app);

// The stored state; none when the file cannot be read or is not a state
// (a missing or non-text "guide", a "learnCrate" neither text nor null).
std::optional<Onboarding> read_state(const std::filesystem::path& path);

// Writes the state whole (pretty, members in order) through a temporary
// sibling, creating the data folder first. The system's message on failure.
[[nodiscard]] Status write_state(const AppHandle& app, const Onboarding& state);

// The command onboarding_state. An unreadable state file reads as "skipped".
[[nodiscard]] Result<OnboardingView> onboarding_state(const AppHandle& app);

// The command set_onboarding_guide: "pending", "done" or "dismissed", the
// stored learning crate kept; anything else is "Unknown guide state".
[[nodiscard]] Status set_onboarding_guide(const AppHandle& app, std::string_view guide);

}  // namespace corvalane::onboarding
