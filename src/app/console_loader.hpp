// Starts the console from the module linked into the executable.
#pragma once

namespace corvalane {

// Opens the console module held in the executable and runs the console;
// returns its exit status, or 1 with a line on standard error when the module
// cannot be opened.
int run_console_module(int argc, char** argv);

}  // namespace corvalane
