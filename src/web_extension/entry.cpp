// The web-process extension WebKit loads into every web process of the
// console: it gives our own page window.__corvalaneRawInvoke.
#include <webkit2/webkit-web-extension.h>

#include "web_extension/raw_invoke.hpp"
#include "web_extension/raw_message.hpp"

namespace {

// The page's own world only, the main frame only, our origin only: another
// page in one of our views never gets the function (and the shell refuses it
// anyway).
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer extension) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (uri == nullptr || !g_str_has_prefix(uri, corvalane::raw_message::kPagePrefix)) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  corvalane::web_extension::install_raw_invoke(context, WEBKIT_WEB_EXTENSION(extension), webkit_web_page_get_id(page));
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   extension);
}
