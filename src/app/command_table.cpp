// Every command the page may invoke, one row each. Handlers live with their
// subsystems; a row only names the arguments and how the answer is encoded.
#include <string>
#include <vector>

#include "app/command_registry.hpp"
#include "app/native_shortcuts.hpp"
#include "beat_analysis/analyze_beats.hpp"
#include "beat_analysis/decode/decode_track.hpp"
#include "camera/camera_commands.hpp"
#include "folder_import/folder_import.hpp"
#include "folder_import/pickers.hpp"
#include "library/crates.hpp"
#include "library/tracks.hpp"
#include "onboarding/onboarding_state.hpp"
#include "online_import/online_commands.hpp"
#include "starter_crates/starter_crates.hpp"

namespace corvalane {
namespace {

using Text = std::string;
using TextList = std::vector<std::string>;

}  // namespace

// The readers at the end of a row must stand in the order of the handler's parameters, because
// read_then_run reads them left to right and passes the values on by position. The key strings are
// the names the page sends. `app` and `state` take nothing from the page: their readers hand over
// the references held in the context.
std::vector<CommandRow> command_table() {
  using library::Transfer;
  // When an argument cannot be read, the handler does not run: if rename_crate gets a good
  // crateName but newName fails, the reply is the error for newName and no crate is touched. An
  // immediate row holds the thread that delivered the request until its handler returns. The order
  // of rows does not decide which command runs, since names must be unique.
  std::vector<CommandRow> rows{
      command("list_crates", Mode::task, [] { return library::list_crates(); }),
      command("library_stamp", Mode::task, [] { return library::library_stamp(); }),
      command("list_live_tracks", Mode::task, [] { return library::list_live_tracks(); }),
      command(
          "create_crate", Mode::task, [](const Text& name) { return library::create_crate(name); }, arg<Text>("name")),
      command(
          "rename_crate", Mode::task,
          [](const Text& crate, const Text& new_name) { return library::rename_crate(crate, new_name); },
          arg<Text>("crateName"), arg<Text>("newName")),
      command(
          "delete_crate", Mode::task, [](const Text& crate) { return library::delete_crate(crate); },
          arg<Text>("crateName")),
      command(
          "delete_track", Mode::task,
          [](const Text& crate, const Text& track) { return library::delete_track(crate, track); },
          arg<Text>("crateName"), arg<Text>("track")),
      command(
          "rename_track", Mode::task,
          [](const Text& crate, const Text& track, const Text& new_name) {
            // All three arguments are strings, so swapping two readers would still compile and
            // rename the wrong thing.
            return library::rename_track(crate, track, new_name);
          },
          arg<Text>("crateName"), arg<Text>("track"), arg<Text>("newName")),
      command(
          "copy_track_to_crate", Mode::task,
          [](const Text& source, const Text& target, const Text& track) {
            // Copying and moving share one function, and only the Transfer value tells them apart.
            // The crates come first, source before target, and the track last.
            return library::transfer_track(source, target, track, Transfer::copy);
          },
          arg<Text>("sourceCrate"), arg<Text>("targetCrate"), arg<Text>("track")),
      command(
          "move_track_to_crate", Mode::task,
          [](const Text& source, const Text& target, const Text& track) {
            // Takes the same keys in the same order as the copy row.
            return library::transfer_track(source, target, track, Transfer::move);
          },
          arg<Text>("sourceCrate"), arg<Text>("targetCrate"), arg<Text>("track")),
      command(
          "reorder_tracks", Mode::task,
          [](const Text& crate, const TextList& tracks) { return library::reorder_tracks(crate, tracks); },
          arg<Text>("crateName"), arg<TextList>("tracks")),
      command(
          "read_track", Mode::task,
          [](const Text& crate, const Text& track) -> Result<RawBytes> {
            // The track comes back in a sealed memfd, so its content need not pass through a
            // string on the way to the page.
            auto sealed = library::read_track_sealed(crate, track);
            // The handler names its return type because this return gives an error and the next
            // one a value, and a lambda cannot deduce one type from both.
            if (!sealed) return std::move(sealed).take_error();
            // The string stays empty on purpose: to_reply looks at the descriptor first and sends
            // the memfd when it is set.
            return RawBytes{{}, std::move(sealed).value()};
          },
          arg<Text>("crateName"), arg<Text>("track")),
      command("decode_track", Mode::task_pool, decode::decode_track, arg<Text>("crateName"), arg<Text>("track"),
              arg<std::uint32_t>("sampleRate")),
      command(
          "analyze_beats", Mode::task_pool,
          [](const AppHandle& handle, const Text& crate, const Text& track, args::OptionalBool priority) {
            // The priority is read through a wrapper type, and what it holds is passed on
            // unchanged. The handle stands first in the readers because the handler takes it
            // first.
            return beat_analysis::analyze_beats(handle, crate, track, priority.value);
          },
          app, arg<Text>("crateName"), arg<Text>("track"), arg<args::OptionalBool>("priority")),
      command(
          "onboarding_state", Mode::immediate,
          [](const AppHandle& handle) { return onboarding::onboarding_state(handle); }, app),
      command(
          "set_onboarding_guide", Mode::immediate,
          [](const AppHandle& handle, const Text& guide) { return onboarding::set_onboarding_guide(handle, guide); },
          app, arg<Text>("guide")),
      command(
          "import_folder", Mode::task_pool,
          [](const Text& path, AppHandle& handle) { return folder_import::import_folder(handle, path); },
          arg<Text>("path"), app),
      command(
          "add_to_crate", Mode::task_pool,
          [](const Text& crate, const TextList& paths, AppHandle& handle) {
            // The handler receives the handle last, as its readers are listed, while the import
            // function wants it first; the lambda does the reordering.
            return folder_import::add_to_crate(handle, crate, paths);
          },
          arg<Text>("crateName"), arg<TextList>("paths"), app),
      command(
          "cancel_folder_import", Mode::immediate,
          [](const Text& id) { return folder_import::cancel_folder_import(id); }, arg<Text>("id")),
      command(
          "interrupted_imports", Mode::immediate,
          [](const AppState& app_state) { return Result<TextList>(app_state.interrupted_imports); }, state),
      command_answered_later("pick_music_files", folder_import::pick_music_files),
      command_answered_later("pick_music_folder", folder_import::pick_music_folder),
      command("starter_crates_manifest", Mode::task_pool,
              [] { return starter_crates::starter_crates_manifest(starter_crates::built_in_settings()); }),
      command(
          "download_starter_crate", Mode::task_pool,
          [](const Text& id, const Text& name, const starter_crates::StarterZip& zip, const TextList& order,
             AppHandle& handle) {
            // The settings come from the same call that the manifest row uses, so the list shown
            // and the download rest on one source.
            return starter_crates::download_starter_crate(handle, id, name, zip, order,
                                                          starter_crates::built_in_settings());
          },
          arg<Text>("id"), arg<Text>("name"), arg<starter_crates::StarterZip>("zip"), arg<TextList>("order"), app),
      command(
          "cancel_starter_crate", Mode::immediate,
          [](const Text& id) { return starter_crates::cancel_starter_crate(id); }, arg<Text>("id")),
      command(
          "set_native_shortcuts_enabled", Mode::immediate,
          [](bool enabled) {
            // The row is immediate, so the new value is stored before the page gets its answer.
            NATIVE_SHORTCUTS_ENABLED.store(enabled);
            // An empty Status means success and reaches the page as JSON null.
            return Status{};
          },
          arg<bool>("enabled")),
  };
  // These names share one space with the rows above: a name used in both makes the CommandRegistry
  // constructor throw.
  for (auto& row : online_import::commands()) rows.push_back(std::move(row));
  // Appended last, so names() lists the camera commands after the others.
  for (auto& row : camera::commands()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace corvalane
