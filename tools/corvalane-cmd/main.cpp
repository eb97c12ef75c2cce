// corvalane-cmd NAME ['JSON']: runs one command through the application's
// own registry without a window, as the page would after start-up, and
// prints every event emitted meanwhile as one JSON line, then the answer:
// JSON as is, raw bytes as their length and SHA-256, or the error text
// (exit status 1). With --wait-imports last, it then waits until no import
// worker is alive, printing the worker's events meanwhile. `corvalane-cmd
// --list` prints the registered names.
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/job_recovery.hpp"
#include "app/thread_pool.hpp"
#include "beat_analysis/analysis_child.hpp"
#include "common/sha256.hpp"
#include "folder_import/interrupted_imports.hpp"
#include "library/abandoned_files.hpp"

namespace {

using namespace corvalane;

class PrintingApp final : public AppHandle {
 public:
  explicit PrintingApp(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  Status emit(std::string_view event, std::string payload) override {
    std::lock_guard guard(lock_);
    std::cout << R"({"event":)" << json_text(Json(std::string(event))) << R"(,"payload":)" << payload << "}\n"
              << std::flush;
    return {};
  }
  std::filesystem::path resource_dir() const override { return executable_dir(); }
  std::filesystem::path data_dir() const override { return data_dir_; }

 private:
  std::filesystem::path data_dir_;
  std::mutex lock_;
};

// Until no import worker is alive: a worker that ends hands over to the next
// queued job under the same lock, so an empty set means the queue rests.
void wait_for_imports(AppState& state) {
  while (true) {
    {
      std::lock_guard guard(state.jobs->lock);
      if (state.jobs->workers.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Length and SHA-256 of a raw answer, read in place: a large answer is not
// copied, so the tool's memory shows what the command itself needs.
std::string raw_summary(const Reply& reply) {
  std::string_view bytes = reply.body;
  void* mapped = MAP_FAILED;
  if (reply.sealed.fd && reply.sealed.size > 0) {
    mapped = ::mmap(nullptr, reply.sealed.size, PROT_READ, MAP_SHARED, reply.sealed.fd->get(), 0);
    if (mapped == MAP_FAILED) return R"({"error":"the answer's memfd cannot be mapped"})";
    bytes = std::string_view(static_cast<const char*>(mapped), reply.sealed.size);
  } else if (reply.sealed.fd) {
    bytes = {};
  }
  std::string summary = R"({"rawBytes":)" + std::to_string(bytes.size()) + R"(,"sha256":")" + sha256_hex(bytes) + "\"}";
  if (mapped != MAP_FAILED) ::munmap(mapped, reply.sealed.size);
  return summary;
}

int usage() {
  std::fprintf(stderr, "usage: corvalane-cmd NAME ['JSON arguments'] [--wait-imports]\n       corvalane-cmd --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Analyses started from this tool run this same executable as their child.
  if (auto status = run_beat_analysis_child(argc, argv)) return *status;
  const bool wait_imports = argc >= 3 && std::string_view(argv[argc - 1]) == "--wait-imports";
  if (wait_imports) --argc;
  if (argc < 2 || argc > 3) return usage();
  const std::string name = argv[1];

  Json arguments = Json::object();
  if (argc == 3) {
    try {
      arguments = Json::parse(argv[2]);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "corvalane-cmd: the arguments are not JSON: %s\n", failure.what());
      return 2;
    }
  }

  if (name == "--list") {
    for (const auto& command : command_table()) std::cout << command.name << '\n';
    return 0;
  }

  // As the console starts: no data folder, no run.
  auto data_dir = default_data_dir();
  if (!data_dir) {
    std::fprintf(stderr, "corvalane-cmd: %s\n", data_dir.error().c_str());
    return 2;
  }
  PrintingApp app(std::move(data_dir).value());
  AppState state;
  Runtime runtime;
  CommandRegistry registry(command_table(), app, state, runtime);
  library::remove_abandoned_temporaries();
  folder_import::recover_interrupted_imports();
  load_jobs_at_start(*state.jobs);

  std::promise<Reply> answered;
  Responder responder([&answered](Reply reply) { answered.set_value(std::move(reply)); });
  if (!registry.dispatch_command(name, std::move(arguments), responder)) {
    std::cout << command_not_found(name) << '\n';
    return 1;
  }
  const Reply reply = answered.get_future().get();
  int status = 1;
  switch (reply.kind) {
    case Reply::Kind::json:
      std::cout << reply.body << '\n' << std::flush;
      status = 0;
      break;
    case Reply::Kind::bytes:
      std::cout << raw_summary(reply) << '\n' << std::flush;
      status = 0;
      break;
    case Reply::Kind::error:
      std::cout << reply.body << '\n' << std::flush;
      status = 1;
      break;
  }
  if (wait_imports) wait_for_imports(state);
  return status;
}
