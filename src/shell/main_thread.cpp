/*
 * Boxes a callable on the heap so that GLib can carry it as a plain pointer, and frees it through
 * the destroy notify after its single run.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

namespace corvalane::shell {

void on_main_thread(std::function<void()> work) {
  auto* boxed = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace corvalane::shell
