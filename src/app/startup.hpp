// Application start-up.
#pragma once

namespace corvalane {

// Repairs the import job list the last run left, builds the shared state and
// the application context, and runs the console until its last window
// closes. Returns the exit status.
int run(int argc, char** argv);

}  // namespace corvalane
