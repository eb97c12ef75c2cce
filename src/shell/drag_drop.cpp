#include "shell/drag_drop.hpp"

#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "shell/shell.hpp"

namespace corvalane::shell {
namespace {

// WebKitGTK asks for the drag's data on the first motion, long before the
// release, and GTK emits "drag-leave" just before "drag-drop". So the paths
// are kept when they arrive, a leave waits for the idle loop (a drop in the
// same dispatch cancels it), and the page hears "drop" only from "drag-drop",
// at the release point.
struct DragState {
  Shell* shell = nullptr;
  bool inside = false;
  std::vector<std::string> paths;  // received during this drag
  bool dropping = false;           // released; waiting for the data asked for
  int drop_x = 0;
  int drop_y = 0;
  guint drop_time = 0;
  guint pending_leave = 0;  // idle source of a leave not yet sent
};

void send(DragState& state, WebKitWebView* view, const char* type, const std::vector<std::string>& paths, int x, int y,
          bool has_position) {
  WebWindow* window = state.shell->window_by_view(view);
  if (window == nullptr) return;
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
  OrderedJson payload = OrderedJson::object();
  payload["type"] = type;
  payload["paths"] = paths;
  payload["position"] = has_position ? OrderedJson{{"x", x * scale}, {"y", y * scale}} : OrderedJson(nullptr);
  state.shell->emit_to(window->label, "corvalane://drag-drop", json_text(payload));
}

struct LeaveRequest {
  DragState* state;
  WebKitWebView* view;
};

void cancel_pending_leave(DragState& state) {
  if (state.pending_leave != 0) g_source_remove(state.pending_leave);
  state.pending_leave = 0;
}

void forget_drag(DragState& state) {
  cancel_pending_leave(state);
  state.inside = false;
  state.dropping = false;
  state.paths.clear();
}

std::vector<std::string> local_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = gtk_selection_data_get_uris(data);
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

// The release: one "drop" with the paths, then the drag is over for GTK too.
void finish_drop(DragState& state, WebKitWebView* view, GdkDragContext* context) {
  const bool any = !state.paths.empty();
  if (any) {
    send(state, view, "drop", state.paths, state.drop_x, state.drop_y, true);
  } else {
    send(state, view, "leave", {}, 0, 0, false);  // nothing the page can import
  }
  gtk_drag_finish(context, any ? TRUE : FALSE, FALSE, state.drop_time);
  forget_drag(state);
}

gboolean on_motion(GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto& drag = *static_cast<DragState*>(data);
  cancel_pending_leave(drag);
  send(drag, WEBKIT_WEB_VIEW(widget), drag.inside ? "over" : "enter", {}, x, y, true);
  drag.inside = true;
  return FALSE;  // WebKit goes on with its own handling
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& drag = *static_cast<DragState*>(data);
  if (!drag.inside || drag.pending_leave != 0) return;
  auto* request = new LeaveRequest{&drag, WEBKIT_WEB_VIEW(widget)};
  drag.pending_leave = g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer user) -> gboolean {
        auto& leave = *static_cast<LeaveRequest*>(user);
        leave.state->pending_leave = 0;
        send(*leave.state, leave.view, "leave", {}, 0, 0, false);
        forget_drag(*leave.state);
        return G_SOURCE_REMOVE;
      },
      request, [](gpointer user) { delete static_cast<LeaveRequest*>(user); });
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto& drag = *static_cast<DragState*>(data);
  cancel_pending_leave(drag);
  drag.dropping = true;
  drag.drop_x = x;
  drag.drop_y = y;
  drag.drop_time = time;
  if (!drag.paths.empty()) {
    finish_drop(drag, WEBKIT_WEB_VIEW(widget), context);
  } else {
    gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  }
  // Handled here: left to WebKit, a dropped file becomes a navigation to it.
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint,
             gpointer user) {
  auto& drag = *static_cast<DragState*>(user);
  auto paths = local_paths(data);
  if (!paths.empty()) drag.paths = std::move(paths);
  if (drag.dropping) finish_drop(drag, WEBKIT_WEB_VIEW(widget), context);
}

}  // namespace

void connect_drag_drop(WebKitWebView* view, Shell& shell) {
  auto* state = new DragState;
  state->shell = &shell;
  g_object_set_data_full(G_OBJECT(view), "corvalane-drag", state, [](gpointer data) {
    auto* drag = static_cast<DragState*>(data);
    cancel_pending_leave(*drag);
    delete drag;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace corvalane::shell
