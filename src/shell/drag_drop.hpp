#pragma once

#include <webkit2/webkit2.h>

namespace corvalane::shell {

class Shell;

// Files dragged onto a window reach its page as "corvalane://drag-drop"
// {type: enter|over|drop|leave, paths, position in physical pixels}; the
// page itself never sees the files.
void connect_drag_drop(WebKitWebView* view, Shell& shell);

}  // namespace corvalane::shell
