// Process entry: the analysis child when the first argument asks for it,
// the console otherwise.
#include "app/console_loader.hpp"
#include "beat_analysis/analysis_child.hpp"

int main(int argc, char** argv) {
  if (auto status = corvalane::run_beat_analysis_child(argc, argv)) return *status;
  return corvalane::run_console_module(argc, argv);
}
