// One web view showing our page, with the settings every window shares.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>

namespace corvalane::shell {

class Shell;

// How a view draws before and while its page runs.
struct ViewLook {
  std::uint32_t background = 0;  // 0xRRGGBB, drawn until the page's first frame
  bool without_gpu = false;      // draw without compositing; the page is told so
  bool console = false;          // the console's window: its document starts in the stored theme
};

// Each view runs in a web process of its own: the projector's scenes, drawn on the CPU,
// would otherwise share the console's page thread. The view learns its window label
// before the page loads.
WebKitWebView* create_web_view(WebKitWebContext* context, const std::string& label, const ViewLook& look,
                               bool controlled_by_automation, Shell& shell);

// Tests only: lets WebKitWebDriver drive the console. The main window then
// opens when the driver asks for its browsing context.
void enable_automation(WebKitWebContext* context, Shell& shell);

}  // namespace corvalane::shell
