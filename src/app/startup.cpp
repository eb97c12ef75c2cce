#include "app/startup.hpp"

#include <cstdio>

#include "app/app_state.hpp"
#include "app/job_recovery.hpp"

namespace corvalane {

int run() {
  AppState state;
  state.jobs->value = load_jobs_at_start();
  // The desktop shell (window, page and command channel) is not part of this
  // build yet; corvalane-cmd serves the commands meanwhile.
  std::fprintf(stderr, "Corvalane: the console window is not part of this build yet; use corvalane-cmd.\n");
  return 0;
}

}  // namespace corvalane
