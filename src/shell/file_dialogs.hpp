// The system's open dialogs (GtkFileChooserNative): shown on the main thread,
// modal over the asking window; the "response" handler hands back the choice.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_handle.hpp"

namespace corvalane::shell {

class Shell;

// "*.[mM][pP]3": GTK 3 matches a filter's patterns in one letter case only,
// so a plain "*.mp3" would hide A.MP3.
std::string any_case_pattern(std::string_view extension);

// A filter named `name` offering files with any of `extensions` in any letter case.
GtkFileFilter* extension_filter(const std::string& name, const std::vector<std::string>& extensions);

// Any thread: the dialog itself is made on the main thread.
void show_open_dialog(Shell& shell, const OpenDialog& dialog, std::string_view window,
                      std::function<void(Result<DialogChoice>)> done);

}  // namespace corvalane::shell
