/*
 * Shows the system's open dialog for several tracks or for one folder and answers the page from
 * the dialog's callback. Each function moves its responder into shared ownership, and the
 * callback's copy keeps it alive after the function has returned. Every path through the callback
 * answers once: with the error, with null when nothing was chosen, or with paths turned into text.
 */
#include "folder_import/pickers.hpp"

#include <memory>

#include "common/utf8.hpp"

namespace corvalane::folder_import {
namespace {

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_string(const std::filesystem::path& path) { return lossy_utf8(path.string()); }

// The responder is move-only; the dialog's callback must be copyable.
using SharedResponder = std::shared_ptr<Responder>;

void answer(const SharedResponder& responder, const OrderedJson& value) {
  responder->answer(Reply::json(json_text(value)));
}

}  // namespace

void pick_music_files(CommandContext& context, Responder responder) {
  OpenDialog dialog;
  dialog.title = "Choose tracks";
  dialog.multiple = true;
  dialog.filter_name = "Audio";
  dialog.extensions = {"mp3", "wav", "m4a", "aac", "flac", "ogg"};
  auto shared = std::make_shared<Responder>(std::move(responder));
  context.app.show_open_dialog(dialog, context.window, [shared](Result<DialogChoice> choice) {
    if (!choice) return shared->answer(Reply::error(choice.error()));
    // The Result holds an optional: the test above is for a dialog that failed, this one for a
    // dialog closed without a choice, which is no error.
    if (!*choice) return answer(shared, nullptr);
    OrderedJson paths = OrderedJson::array();
    for (const auto& path : **choice) paths.push_back(path_string(path));
    answer(shared, paths);
  });
}

void pick_music_folder(CommandContext& context, Responder responder) {
  OpenDialog dialog;
  dialog.title = "Choose a folder of music";
  dialog.folder = true;
  auto shared = std::make_shared<Responder>(std::move(responder));
  context.app.show_open_dialog(dialog, context.window, [shared](Result<DialogChoice> choice) {
    if (!choice) return shared->answer(Reply::error(choice.error()));
    // An empty list counts as dismissed too, which keeps front() below from being called on
    // nothing.
    if (!*choice || (*choice)->empty()) return answer(shared, nullptr);
    answer(shared, path_string((*choice)->front()));
  });
}

}  // namespace corvalane::folder_import
