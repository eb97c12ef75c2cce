// Application start-up.
#pragma once

namespace corvalane {

// Repairs the import job list the last run left, builds the shared state and
// runs the console until its last window closes; returns the exit status.
int run();

}  // namespace corvalane
