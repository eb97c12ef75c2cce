// Time of one save of a long import job list: 1,000 jobs of 10 items each
// (about 4 MB), written by `persist` as every item start writes it, under
// the lock the job commands wait on. Also times the serialising alone and a
// plain write of the same bytes, to show what the save's safety costs.
// usage: job-save-bench [RUNS]   (HOME must name a folder the bench may use)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include "library/library_root.hpp"
#include "online_import/import_job.hpp"
#include "online_import/job_file.hpp"

namespace {

using namespace corvalane::online_import;
using Clock = std::chrono::steady_clock;

constexpr int kJobs = 1000;
constexpr int kItems = 10;
constexpr double kGoalMs = 50;

// Jobs as the worker leaves them: titles and addresses of realistic length,
// finished items with their file names, a failed one with its error.
std::vector<ImportJob> long_list() {
  std::vector<ImportJob> jobs;
  for (int j = 0; j < kJobs; ++j) {
    const std::uint64_t id = 1'765'000'000'000ULL + static_cast<std::uint64_t>(j);
    ImportJob job{id,
                  "https://soundcloud.com/some-label/sets/warehouse-sessions-vol-" + std::to_string(j),
                  "Warehouse Sessions Vol. " + std::to_string(j) + " — mixed by Someone",
                  "Peak Hour",
                  "partial",
                  "9 imported · 1 need attention",
                  id,
                  {}};
    for (int i = 0; i < kItems; ++i) {
      const std::string track = "track-" + std::to_string(j) + "-" + std::to_string(i);
      ImportItem item{track,
                      "Artist Name - Track Title Number " + std::to_string(i) + " (Extended Mix)",
                      "https://soundcloud.com/some-label/" + track,
                      372.25,
                      "complete",
                      100,
                      0,
                      "Artist Name - Track Title Number " + std::to_string(i) + " (Extended Mix) [" + track + "].mp3",
                      std::nullopt};
      if (i == kItems - 1) {
        item.status = "failed";
        item.progress = 37.5F;
        item.file.reset();
        item.error = "[soundcloud] " + track + ": Unable to download JSON metadata: HTTP Error 404: Not Found";
      }
      job.items.push_back(std::move(item));
    }
    jobs.push_back(std::move(job));
  }
  return jobs;
}

struct Figures {
  double median = 0;
  double worst = 0;
};

Figures time_runs(int runs, const std::function<void()>& step) {
  std::vector<double> ms;
  step();  // warm-up: the file exists, the allocator has its pages
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const auto library = corvalane::root();
  if (!library) {
    std::fprintf(stderr, "job-save bench: %s\n", library.error().c_str());
    return 2;
  }
  corvalane::JobListState state;
  state.value = long_list();
  const std::vector<ImportJob>& jobs = state.value;
  const std::size_t bytes = job_list_text(jobs).size();

  bool failed = false;
  const Figures text = time_runs(runs, [&] { (void)job_list_text(jobs); });
  const Figures plain = time_runs(runs, [&] {
    std::ofstream(*library / "plain-copy.json", std::ios::binary | std::ios::trunc) << job_list_text(jobs);
  });
  const Figures saved = time_runs(runs, [&] {
    if (auto written = persist(state); !written) {
      std::fprintf(stderr, "job-save bench: %s\n", written.error().c_str());
      failed = true;
    }
  });
  std::printf("%d jobs of %d items, %.2f MB of job file, median (worst) of %d runs:\n", kJobs, kItems,
              static_cast<double>(bytes) / 1e6, runs);
  std::printf("  serialise only           %6.1f ms (%.1f)\n", text.median, text.worst);
  std::printf("  serialise + plain write  %6.1f ms (%.1f)\n", plain.median, plain.worst);
  std::printf("  persist (the job save)   %6.1f ms (%.1f)\n", saved.median, saved.worst);
  if (saved.median >= kGoalMs) {
    std::printf("  MISSED: a save should take under %.0f ms\n", kGoalMs);
    failed = true;
  }
  return failed ? 1 : 0;
}
