// The learning folder shipped beside the executable and its description
// file "learn.json": which tracks the learning crate gets, with their tempo,
// key and, where the build made one, their finished analysis.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"
#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::onboarding {

inline constexpr char kDefaultLearnCrate[] = "Learn";

struct LearnTrack {
  std::string file;
  double bpm = 0;
  std::string key;       // note name, a space, "major" or "minor"
  OrderedJson analysis;  // the analysis cache entry's object, or null
};

struct LearnBundle {
  std::string crate = kDefaultLearnCrate;  // the bundle's "crate" when it is a text
  std::vector<LearnTrack> tracks;
};

// resource folder / "resources" / "learn"
std::filesystem::path learn_dir(const AppHandle& app);

// Reads a bundle: "tracks" is required, each track an object or an array of
// file, bpm, key and an optional analysis; unknown members are ignored.
[[nodiscard]] Result<LearnBundle> parse_bundle(std::string_view text);

// The learning folder's "learn.json": the system's message when it cannot be
// read, the parser's when it is no bundle.
[[nodiscard]] Result<LearnBundle> bundle(const AppHandle& app);

}  // namespace corvalane::onboarding
