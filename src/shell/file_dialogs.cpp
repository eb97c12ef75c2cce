/*
 * Shows an open dialog without blocking the caller: the request is copied to the main thread, the
 * chooser is built and shown there, and the answer arrives later through GTK's "response" signal.
 * A heap-allocated PendingDialog carries the callback from showing to answering, and the response
 * handler frees it.
 */
#include "shell/file_dialogs.hpp"

#include <memory>

#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace corvalane::shell {
namespace {

// Owned by no one but the signal's data pointer until on_response takes it over.
struct PendingDialog {
  GtkFileChooserNative* chooser = nullptr;
  std::function<void(Result<DialogChoice>)> done;
};

// The user's Music folder, else home.
std::filesystem::path default_start_folder() {
  // GLib gives null when no Music folder is set, and a folder that is set may no longer exist,
  // hence both tests.
  if (const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC);
      music != nullptr && g_file_test(music, G_FILE_TEST_IS_DIR)) {
    return music;
  }
  return g_get_home_dir();
}

DialogChoice chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item != nullptr; item = item->next) {
    // Anything that is not a local path (a network location) is left out.
    if (gchar* path = g_file_get_path(G_FILE(item->data))) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  // The caller owns the list as well as a reference to each file in it, so both are released.
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
  // Takes ownership, so the callback is freed on return; the handler must therefore run only once
  // per dialog.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  DialogChoice choice;
  // Any other response, such as cancel, leaves the choice as default-made, and done is still
  // called.
  if (response == GTK_RESPONSE_ACCEPT) choice = chosen_paths(GTK_FILE_CHOOSER(native));
  // Drops the reference held since the chooser was created. The paths have been copied out by now.
  g_object_unref(native);
  pending->done(std::move(choice));
}

void open_on_main_thread(Shell& shell, const OpenDialog& dialog, const std::string& window,
                         std::function<void(Result<DialogChoice>)> done) {
  // Looked up by label only now, on the main thread. Without such a window the dialog opens with
  // no parent.
  WebWindow* parent = shell.window_by_label(window);
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      dialog.title.c_str(), parent != nullptr ? parent->window : nullptr,
      dialog.folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* file_chooser = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(file_chooser, dialog.multiple ? TRUE : FALSE);
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  const auto start = dialog.start_folder.empty() ? default_start_folder() : dialog.start_folder;
  if (!start.empty()) gtk_file_chooser_set_current_folder(file_chooser, start.c_str());
  if (!dialog.extensions.empty()) {
    // The new filter's floating reference is taken over by the chooser, so it is not released
    // here.
    gtk_file_chooser_add_filter(file_chooser, extension_filter(dialog.filter_name, dialog.extensions));
  }
  auto* pending = new PendingDialog{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

}  // namespace

std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Digits and non-ASCII bytes have no other ASCII case and stand as they are.
    if (lower == upper) {
      pattern.push_back(c);
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

GtkFileFilter* extension_filter(const std::string& name, const std::vector<std::string>& extensions) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, name.c_str());
  for (const auto& extension : extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  return filter;
}

void show_open_dialog(Shell& shell, const OpenDialog& dialog, std::string_view window,
                      std::function<void(Result<DialogChoice>)> done) {
  // The dialog and window name are captured by value, as the caller's may be gone when this runs.
  // The shell is captured by reference and must still exist then.
  on_main_thread([&shell, dialog, window = std::string(window), done = std::move(done)]() mutable {
    open_on_main_thread(shell, dialog, window, std::move(done));
  });
}

}  // namespace corvalane::shell
