// Time of an analyze_beats answer from the cache: one real analysis of the
// given file first (through the child, as the console runs it), then repeated
// cache hits in this process. Prints the median and worst hit in milliseconds.
// usage: analysis-cache-bench AUDIO_FILE [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "app/app_handle.hpp"
#include "beat_analysis/analysis_child.hpp"
#include "beat_analysis/analyze_beats.hpp"

namespace {

class BenchApp final : public corvalane::AppHandle {
 public:
  corvalane::Status emit(std::string_view, std::string) override { return {}; }
  std::filesystem::path resource_dir() const override { return corvalane::executable_dir(); }
  std::filesystem::path data_dir() const override {
    auto dir = corvalane::default_data_dir();
    if (!dir) throw std::runtime_error(dir.error());
    return *dir;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The analysis starts this same executable as its child.
  if (auto status = corvalane::run_beat_analysis_child(argc, argv)) return *status;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s AUDIO_FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
  BenchApp app;
  using Clock = std::chrono::steady_clock;
  const auto first_start = Clock::now();
  auto first = corvalane::beat_analysis::cached_or_analyze(app, argv[1], false);
  if (!first) {
    std::fprintf(stderr, "analysis failed: %s\n", first.error().c_str());
    return 1;
  }
  const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
  std::vector<double> hits;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto again = corvalane::beat_analysis::cached_or_analyze(app, argv[1], false);
    hits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (!again || *again != *first) {
      std::fprintf(stderr, "cache hit differs from the first answer\n");
      return 1;
    }
  }
  std::sort(hits.begin(), hits.end());
  std::printf("first analysis %.1f ms; cache hit median %.3f ms, worst %.3f ms (%d hits)\n", first_ms,
              hits[hits.size() / 2], hits.back(), runs);
  return 0;
}
