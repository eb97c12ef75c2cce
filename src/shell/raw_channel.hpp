// The shell's end of the fast road for raw-byte command answers: requests
// come as WebKitUserMessages from the web-process extension, answers go back
// as sealed memfds, past the scheme's 8 KiB reads.
#pragma once

#include <webkit2/webkit2.h>

namespace corvalane::shell {

class Shell;

// Answers the extension's requests from `view`: the same commands, checks and
// error texts as the scheme's command channel. Main thread.
void connect_raw_channel(WebKitWebView* view, Shell& shell);

}  // namespace corvalane::shell
