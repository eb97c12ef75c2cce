// Process entry: the analysis child when the first argument asks for it,
// the console otherwise.
#include "app/analysis_child.hpp"
#include "app/startup.hpp"

int main(int argc, char** argv) {
  if (auto status = corvalane::run_beat_analysis_child(argc, argv)) return *status;
  return corvalane::run(argc, argv);
}
