// A temporary HOME (and with it the library root), data folder and learning
// folder for the onboarding tests.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "beat_analysis/analysis_version.hpp"
#include "common/json_text.hpp"
#include "support/temp_home.hpp"

namespace corvalane::onboarding::testing {

namespace fs = std::filesystem;
using corvalane::testing::read_file;
using corvalane::testing::write_file;

class FolderApp final : public AppHandle {
 public:
  FolderApp(fs::path resources, fs::path data) : resources_(std::move(resources)), data_(std::move(data)) {}
  Status emit(std::string_view, std::string) override { return {}; }
  fs::path resource_dir() const override { return resources_; }
  fs::path data_dir() const override { return data_; }

 private:
  fs::path resources_;
  fs::path data_;
};

// One start's world: HOME with an empty library, the learning folder and the
// data folder, all fresh.
struct Scene {
  corvalane::testing::TempHome home;
  fs::path root = home.library();
  fs::path learn = home.path() / "app" / "resources" / "learn";
  fs::path data = home.path() / "data";
  FolderApp app{home.path() / "app", data};

  Scene() {
    fs::create_directories(root);
    fs::create_directories(learn);
  }

  // learn.json, and a learning file for every name given.
  void ship(const OrderedJson& bundle, std::initializer_list<const char*> files = {}) const {
    write_file(learn / "learn.json", json_text(bundle, JsonStyle::pretty));
    for (const char* file : files) write_file(learn / file, std::string("audio of ") + file);
  }

  fs::path state_file() const { return data / "onboarding.json"; }
  std::optional<std::string> state() const {
    if (!fs::exists(state_file())) return std::nullopt;
    return read_file(state_file());
  }
};

// A state file as write_state makes it: pretty, guide then learnCrate.
inline std::string state_text(const std::string& guide, const std::optional<std::string>& crate) {
  return "{\n  \"guide\": \"" + guide + "\",\n  \"learnCrate\": " + (crate ? "\"" + *crate + "\"" : "null") + "\n}";
}

inline OrderedJson analysis(double bpm, const std::string& version = beat_analysis::analysis_version()) {
  return {{"version", version},       {"bpm", bpm},
          {"anchor", 0.25},           {"barPhase", 0},
          {"durationSeconds", 240.0}, {"confidence", {{"grid_fit", 1.0}}}};
}

inline OrderedJson track(const char* file, double bpm, const char* key, OrderedJson analysis = nullptr) {
  OrderedJson entry = {{"file", file}, {"bpm", bpm}, {"key", key}};
  if (!analysis.is_null()) entry["analysis"] = std::move(analysis);
  return entry;
}

}  // namespace corvalane::onboarding::testing
