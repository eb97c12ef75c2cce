#pragma once

namespace corvalane::shell {

class Shell;

// Sees every key event of every window once, before GTK does, and takes the
// deck and console keys away from the web view (see TransportKeyMonitor).
void install_native_transport_monitor(Shell& shell);

}  // namespace corvalane::shell
