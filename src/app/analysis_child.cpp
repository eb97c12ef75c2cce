#include "app/analysis_child.hpp"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace corvalane {

std::optional<int> run_beat_analysis_child(int argc, const char* const* argv) {
  if (argc < 2 || std::strcmp(argv[1], kAnalyzeBeatsFlag) != 0) return std::nullopt;
  // The child runs at nice 10 so analyses never starve playback.
  (void)::setpriority(PRIO_PROCESS, 0, 10);
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <audio> <model-dir>\n", kAnalyzeBeatsFlag);
    return 2;
  }
  std::fprintf(stderr, "beat analysis is not available in this build\n");
  return 1;
}

}  // namespace corvalane
