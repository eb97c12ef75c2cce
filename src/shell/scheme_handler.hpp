// The corvalane:// scheme: the page's files and the command channel.
#pragma once

#include <webkit2/webkit2.h>

namespace corvalane::shell {

class Shell;

// Serves the embedded page files on corvalane://localhost/ and answers
// POST /__cmd/<name> with the command's JSON, raw bytes or error text.
void register_scheme(WebKitWebContext* context, Shell& shell);

// The Content-Security-Policy sent with every file: our own origin only,
// with what workers, the audio worklet, WebAssembly and WebGL need.
extern const char kContentSecurityPolicy[];

}  // namespace corvalane::shell
