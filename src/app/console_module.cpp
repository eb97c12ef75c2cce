// The console's entry in its own module: GTK, WebKit and everything they load
// come in with this module, so an analysis child started from the same
// executable never pays for loading them.
#include "app/startup.hpp"

extern "C" __attribute__((visibility("default"))) int corvalane_console_run(int argc, char** argv) {
  return corvalane::run(argc, argv);
}
