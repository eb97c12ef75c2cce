// corvalane-cmd NAME ['JSON']: runs one command through the application's
// own registry without a window, as the page would after start-up, and
// prints every event emitted meanwhile as one JSON line, then the answer:
// JSON as is, raw bytes as their length and SHA-256, or the error text
// (exit status 1). `corvalane-cmd --list` prints the registered names.
#include <cstdio>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/job_recovery.hpp"
#include "app/thread_pool.hpp"
#include "beat_analysis/analysis_child.hpp"
#include "common/sha256.hpp"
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

int usage() {
  std::fprintf(stderr, "usage: corvalane-cmd NAME ['JSON arguments']\n       corvalane-cmd --list\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Analyses started from this tool run this same executable as their child.
  if (auto status = run_beat_analysis_child(argc, argv)) return *status;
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
  state.jobs->value = load_jobs_at_start();

  std::promise<Reply> answered;
  Responder responder([&answered](Reply reply) { answered.set_value(std::move(reply)); });
  if (!registry.dispatch_command(name, std::move(arguments), responder)) {
    std::cout << command_not_found(name) << '\n';
    return 1;
  }
  const Reply reply = answered.get_future().get();
  switch (reply.kind) {
    case Reply::Kind::json: std::cout << reply.body << '\n'; return 0;
    case Reply::Kind::bytes: {
      const std::string bytes = reply.sealed.fd ? sealed_content(reply.sealed) : reply.body;
      std::cout << R"({"rawBytes":)" << bytes.size() << R"(,"sha256":")" << sha256_hex(bytes) << "\"}\n";
      return 0;
    }
    case Reply::Kind::error: std::cout << reply.body << '\n'; return 1;
  }
  return 1;
}
