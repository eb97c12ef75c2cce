// What a command may use of the application: its folders and the event
// emitter that reaches every window. The desktop shell provides one; the
// command-line tool provides another that prints events.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane {

// The system's open dialog, for files or for one folder.
struct OpenDialog {
  std::string title;
  std::filesystem::path start_folder;  // empty: the dialog's own choice
  bool folder = false;                 // choose one folder instead of files
  bool multiple = false;               // several files may be chosen
  std::string filter_name;             // with `extensions`: offered in any letter case
  std::vector<std::string> extensions;
};

// The local paths chosen, or nothing when the dialog was dismissed.
using DialogChoice = std::optional<std::vector<std::filesystem::path>>;

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends `payload` (compact JSON text) to every window's listeners of `event`.
  virtual Status emit(std::string_view event, std::string payload) = 0;

  // The executable's own folder: models, learning tracks and bundled tools.
  virtual std::filesystem::path resource_dir() const = 0;

  // The application data folder: analysis cache and onboarding state.
  virtual std::filesystem::path data_dir() const = 0;

  Status emit(std::string_view event, const OrderedJson& payload) { return emit(event, json_text(payload)); }

  // Shows `dialog`, modal over the window labelled `window`, and calls `done`
  // once with the choice, on the main loop; nothing waits for the user
  // meanwhile. Without a window system it fails at once.
  virtual void show_open_dialog(const OpenDialog& dialog, std::string_view window,
                                std::function<void(Result<DialogChoice>)> done);
};

// The application data folder of design: ${XDG_DATA_HOME:-$HOME/.local/share}/audio.corvalane.desktop,
// HOME read as the library root reads it. Fails when there is no home at all.
[[nodiscard]] Result<std::filesystem::path> default_data_dir();

// The running executable's path (the link /proc/self/exe). Once an update has
// replaced the file, the link names the deleted one: resolve it at start-up
// where that matters.
[[nodiscard]] Result<std::filesystem::path> executable_path();

// The folder of the running executable.
std::filesystem::path executable_dir();

}  // namespace corvalane
