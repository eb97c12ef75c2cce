#include "shell/drag_drop.hpp"

#include "common/json_text.hpp"
#include "shell/shell.hpp"

namespace corvalane::shell {
namespace {

struct DragState {
  Shell* shell;
  bool inside = false;
};

void send(DragState& state, WebKitWebView* view, const char* type, const OrderedJson& paths, int x, int y,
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

}  // namespace

void connect_drag_drop(WebKitWebView* view, Shell& shell) {
  auto* state = new DragState{&shell};
  g_object_set_data_full(G_OBJECT(view), "corvalane-drag", state,
                         [](gpointer data) { delete static_cast<DragState*>(data); });
  g_signal_connect(
      view, "drag-motion",
      G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint x, gint y, guint, gpointer data) -> gboolean {
        auto& drag = *static_cast<DragState*>(data);
        send(drag, WEBKIT_WEB_VIEW(widget), drag.inside ? "over" : "enter", OrderedJson::array(), x, y, true);
        drag.inside = true;
        return FALSE;  // WebKit goes on with its own handling
      }),
      state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
                     auto& drag = *static_cast<DragState*>(data);
                     if (!drag.inside) return;
                     drag.inside = false;
                     send(drag, WEBKIT_WEB_VIEW(widget), "leave", OrderedJson::array(), 0, 0, false);
                   }),
                   state);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* widget, GdkDragContext*, gint x, gint y, GtkSelectionData* data, guint,
                                  guint, gpointer user) {
                     auto& drag = *static_cast<DragState*>(user);
                     OrderedJson paths = OrderedJson::array();
                     gchar** uris = gtk_selection_data_get_uris(data);
                     for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
                       if (gchar* path = g_filename_from_uri(*uri, nullptr, nullptr)) {
                         paths.push_back(path);
                         g_free(path);
                       }
                     }
                     g_strfreev(uris);
                     if (paths.empty()) return;
                     drag.inside = false;
                     send(drag, WEBKIT_WEB_VIEW(widget), "drop", paths, x, y, true);
                   }),
                   state);
}

}  // namespace corvalane::shell
