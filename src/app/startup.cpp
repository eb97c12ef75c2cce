#include "app/startup.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/job_recovery.hpp"
#include "app/start_up_failure.hpp"
#include "beat_analysis/analysis_cache.hpp"
#include "config/app_config.hpp"
#include "config/grant_table.hpp"
#include "folder_import/interrupted_imports.hpp"
#include "library/abandoned_files.hpp"
#include "onboarding/first_run.hpp"
#include "online_import/import_queue.hpp"
#include "shell/shell.hpp"

namespace corvalane {
namespace {

constexpr std::size_t kContextStack = std::size_t{8} * 1024 * 1024;

struct ContextBuild {
  std::optional<shell::AppContext> context;
  std::string failure;
};

// The context is built before the event loop starts, on a thread of its own
// with a generous stack; the main thread waits for it.
shell::AppContext build_context() {
  ContextBuild build;
  run_on_own_thread(kContextStack, [&build] {
    try {
      build.context = shell::AppContext{config::app_config(), config::build_grant_table()};
    } catch (const std::exception& failure) {
      build.failure = failure.what();
    }
  });
  if (!build.context) end_start_up("the application context could not be built", build.failure);
  return std::move(*build.context);
}

// Only two switches exist, both for tests: --automation lets WebKitWebDriver
// drive the console; --data-dir moves the application data folder.
Result<shell::ShellOptions> read_options(int argc, char** argv) {
  shell::ShellOptions options;
  for (int i = 0; i < argc; ++i) options.argv.emplace_back(argv[i]);
  auto executable = executable_path();
  options.executable = executable ? *executable : std::filesystem::path("/proc/self/exe");
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--automation") {
      options.automation = true;
    } else if (argument == "--data-dir" && i + 1 < argc) {
      options.data_dir = argv[++i];
    } else if (argument.starts_with("--data-dir=")) {
      options.data_dir = std::string(argument.substr(11));
    }
  }
  if (options.data_dir.empty()) {
    auto data_dir = default_data_dir();
    if (!data_dir) return std::move(data_dir).take_error();
    options.data_dir = std::move(data_dir).value();
  }
  return options;
}

}  // namespace

int run(int argc, char** argv) {
  auto options = read_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "corvalane: %s\n", options.error().c_str());
    return 1;
  }

  library::remove_abandoned_temporaries();
  AppState state;
  state.interrupted_imports = folder_import::recover_interrupted_imports();
  beat_analysis::remove_abandoned_cache_temporaries(options->data_dir);
  load_jobs_at_start(*state.jobs);

  std::error_code ignored;
  std::filesystem::create_directories(options->data_dir, ignored);
  // gtk_init would print its own text and exit 1 without a display.
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = gdk_get_display_arg_name();
    if (display == nullptr) display = std::getenv("DISPLAY");
    end_start_up("error while running Corvalane", std::string("cannot open display: ") + (display ? display : ""));
  }
  g_set_prgname("corvalane");
  g_set_application_name("Corvalane");

  shell::Shell console(std::move(options).value(), build_context(), state);
  // Before any window: the page reads the onboarding state as it mounts.
  onboarding::first_run(console);
  const int status = console.run();
  // A downloader left running would race the resumed run of its job at the
  // next start; its whole group goes, converter included.
  online_import::stop_all_children(*state.children);
  // Quitting never waits for work still under way on the pools: an update check
  // stuck on the network or an analysis waiting for its child. Every file is
  // written to a temporary sibling and renamed in whole, so a write cut short
  // leaves no half-written file under its own name; the next start removes the
  // temporaries left in the library and the analysis cache.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace corvalane
