// window.__corvalaneRawInvoke(name, argsJson): the page's fast road for
// raw-byte command answers. It resolves with an ArrayBuffer, or rejects with
// the command's error text as a plain string, as the scheme road does.
#pragma once

#include <webkit2/webkit-web-extension.h>

namespace corvalane::web_extension {

// Installs the function on the global object of `context`, the page
// `page_id` shows.
void install_raw_invoke(JSCContext* context, WebKitWebExtension* extension, guint64 page_id);

}  // namespace corvalane::web_extension
