// The desktop shell on GTK 3 and WebKitGTK: windows showing our page from the
// corvalane:// scheme, the command channel, events to the windows, the
// shell's own operations and the transport-key monitor.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/thread_pool.hpp"
#include "config/app_config.hpp"
#include "config/grant_table.hpp"
#include "updater/update_resources.hpp"

namespace corvalane::shell {

inline constexpr char kScheme[] = "corvalane";
inline constexpr char kOrigin[] = "corvalane://localhost";

struct ShellOptions {
  std::filesystem::path data_dir;  // the application data folder
  bool automation = false;         // let WebKitWebDriver drive the console (tests only)
  std::vector<std::string> argv;   // for restart
  // Resolved once at start: once an update has been renamed over the file,
  // /proc/self/exe names the old, deleted image. Restart and install use it.
  std::filesystem::path executable;
};

// Everything fixed at build time that the shell needs to run.
struct AppContext {
  config::AppConfig config;
  config::GrantTable grants;
};

struct WebWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool fullscreen = false;
};

class Shell final : public AppHandle {
 public:
  Shell(ShellOptions options, AppContext context, AppState& state);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell() override;

  // Opens the main window, runs the setup step and the event loop until the
  // last window closes. Returns the process's exit status.
  int run();

  // AppHandle: callable from any thread.
  Status emit(std::string_view event, std::string payload) override;
  std::filesystem::path resource_dir() const override;
  std::filesystem::path data_dir() const override { return options_.data_dir; }
  void show_open_dialog(const OpenDialog& dialog, std::string_view window,
                        std::function<void(Result<DialogChoice>)> done) override;

  // Sends an event to one window only (main thread).
  void emit_to(const std::string& label, std::string_view event, const std::string& payload);

  // Main thread only.
  WebWindow* window_by_label(std::string_view label);
  WebWindow* window_by_view(WebKitWebView* view);
  const std::map<std::string, std::unique_ptr<WebWindow>>& windows() const { return windows_; }
  WebWindow* open_window(const std::string& label, const std::string& url, const std::string& title, int width,
                         int height);
  bool is_our_page(WebKitWebView* view) const;
  WebWindow* open_main_window();

  const AppContext& context() const { return context_; }
  const ShellOptions& options() const { return options_; }
  CommandRegistry& registry() { return *registry_; }
  Runtime& runtime() { return runtime_; }
  // The page's update and package handles (main thread only).
  updater::UpdateResources& update_resources() { return update_resources_; }

 private:
  void create_web_context();
  void forget_window(GtkWidget* window);
  static void on_window_destroyed(GtkWidget* window, gpointer self);

  ShellOptions options_;
  AppContext context_;
  AppState& state_;
  updater::UpdateResources update_resources_;
  // The registry outlives the runtime, whose threads it serves: the runtime
  // is destroyed (and joined) first.
  std::unique_ptr<CommandRegistry> registry_;
  Runtime runtime_;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>> windows_;
};

}  // namespace corvalane::shell
