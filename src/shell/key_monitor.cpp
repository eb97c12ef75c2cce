#include "shell/key_monitor.hpp"

#include <gtk/gtk.h>

#include "app/transport_keys.hpp"
#include "shell/shell.hpp"

namespace corvalane::shell {
namespace {

struct Monitor {
  Shell* shell;
  TransportKeyMonitor keys;
};

// gdk_event_handler_set sees each event exactly once; a window's
// "key-press-event" would see unconsumed presses twice, as WebKit hands
// them back up.
void handle_event(GdkEvent* event, gpointer data) {
  auto& monitor = *static_cast<Monitor*>(data);
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    const GdkModifierType state = static_cast<GdkModifierType>(event->key.state);
    const KeyEventFacts facts{
        .press = event->type == GDK_KEY_PRESS,
        .keycode = event->key.hardware_keycode,
        .shift = (state & GDK_SHIFT_MASK) != 0,
        .control = (state & GDK_CONTROL_MASK) != 0,
        .alt = (state & GDK_MOD1_MASK) != 0,
        .super = (state & (GDK_SUPER_MASK | GDK_META_MASK | GDK_MOD4_MASK)) != 0,
    };
    // An open popup (a select's list) has the keyboard while it is up: its presses are its
    // own. Releases still pass the monitor so that it forgets keys held before.
    const bool in_popup =
        event->key.window != nullptr && gdk_window_get_window_type(event->key.window) == GDK_WINDOW_TEMP;
    if (!(in_popup && facts.press)) {
      auto decision = monitor.keys.on_key(facts);
      if (decision.emit) (void)monitor.shell->emit(kTransportKeyEvent, json_text(to_json(*decision.emit)));
      if (decision.consume) return;
    }
  } else if (event->type == GDK_FOCUS_CHANGE && !event->focus_change.in) {
    monitor.keys.on_focus_out();
  }
  gtk_main_do_event(event);
}

}  // namespace

void install_native_transport_monitor(Shell& shell) {
  // Installed once for the life of the process.
  static Monitor monitor{&shell, {}};
  gdk_event_handler_set(handle_event, &monitor, nullptr);
}

}  // namespace corvalane::shell
