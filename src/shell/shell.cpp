#include "shell/shell.hpp"

#include <cstdio>

#include "app/transport_keys.hpp"
#include "assets/asset_table.hpp"
#include "shell/drag_drop.hpp"
#include "shell/file_dialogs.hpp"
#include "shell/key_monitor.hpp"
#include "shell/main_thread.hpp"
#include "shell/raw_channel.hpp"
#include "shell/rendering.hpp"
#include "shell/scheme_handler.hpp"
#include "shell/stored_theme.hpp"
#include "shell/web_view.hpp"

namespace corvalane::shell {
namespace {

constexpr guint kStorageFlushMs = 500;
// WebKit measures each web process's memory by reading /proc/self/smaps on the page's main
// thread, every 30 s by default. With two decoded tracks in the page the read holds that
// thread for ~70 ms, a visible stall of the scopes twice a minute; hourly keeps the check.
constexpr double kPageMemoryPollSeconds = 3600;
// The projector page's own background (web/shell/styles/page.css, body.projector).
constexpr std::uint32_t kProjectorBackground = 0x050506;

std::filesystem::path storage_dir(const std::filesystem::path& data_dir) { return data_dir / "webview"; }

// The window's own face, drawn before its web view draws anything: GTK's theme would
// paint it light.
void paint_window_background(GtkWindow* window, std::uint32_t background) {
  char rule[64];
  std::snprintf(rule, sizeof rule, "window { background-color: #%06x; }", background);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, rule, -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace

Shell::Shell(ShellOptions options, AppContext context, AppState& state)
    : options_(std::move(options)), context_(std::move(context)), state_(state) {
  registry_ = std::make_unique<CommandRegistry>(command_table(), *this, state_, runtime_);
}

Shell::~Shell() { g_clear_object(&web_context_); }

void Shell::create_web_context() {
  const auto storage = storage_dir(options_.data_dir);
  const auto cache = options_.data_dir / "webview-cache";
  // A persistent data manager: the page keeps its settings in localStorage.
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", storage.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(memory, kPageMemoryPollSeconds);
  web_context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                 "memory-pressure-settings", memory, nullptr));
  webkit_memory_pressure_settings_free(memory);
  g_object_unref(manager);
  webkit_web_context_set_web_extensions_directory(web_context_, (executable_dir() / "web-extensions").c_str());
  register_scheme(web_context_, *this);
  if (options_.automation) enable_automation(web_context_, *this);
}

bool Shell::is_our_page(WebKitWebView* view) const {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr && g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str());
}

WebWindow* Shell::window_by_label(std::string_view label) {
  auto it = windows_.find(std::string(label));
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* Shell::window_by_view(WebKitWebView* view) {
  for (auto& [label, window] : windows_) {
    if (window->view == view) return window.get();
  }
  return nullptr;
}

WebWindow* Shell::open_window(const std::string& label, const std::string& url, const std::string& title, int width,
                              int height) {
  auto window = std::make_unique<WebWindow>();
  window->label = label;
  const ViewLook look = look_for(label);
  window->view = create_web_view(web_context_, label, look, options_.automation, *this);
  window->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  paint_window_background(window->window, look.background);
  gtk_window_set_title(window->window, title.c_str());
  gtk_window_set_default_size(window->window, width, height);
  gtk_container_add(GTK_CONTAINER(window->window), GTK_WIDGET(window->view));
  g_signal_connect(window->window, "destroy", G_CALLBACK(on_window_destroyed), this);
  g_signal_connect(window->window, "window-state-event",
                   G_CALLBACK(+[](GtkWidget* widget, GdkEventWindowState* event, gpointer self) -> gboolean {
                     for (auto& [label, known] : static_cast<Shell*>(self)->windows_) {
                       if (GTK_WIDGET(known->window) == widget) {
                         known->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                       }
                     }
                     return FALSE;
                   }),
                   this);
  connect_drag_drop(window->view, *this);
  connect_raw_channel(window->view, *this);
  webkit_web_view_load_uri(window->view, (std::string(kOrigin) + "/" + url).c_str());
  WebWindow* raw = window.get();
  windows_[label] = std::move(window);
  return raw;
}

ViewLook Shell::look_for(const std::string& label) const {
  const bool console = label == context_.config.main_window.label;
  return {console ? main_background_ : kProjectorBackground, without_gpu_, console};
}

void Shell::on_window_destroyed(GtkWidget* widget, gpointer self) { static_cast<Shell*>(self)->forget_window(widget); }

void Shell::forget_window(GtkWidget* widget) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (GTK_WIDGET(it->second->window) != widget) continue;
    const std::string label = it->first;
    windows_.erase(it);
    OrderedJson payload = {{"label", label}};
    (void)emit("corvalane://window-destroyed", json_text(payload));
    break;
  }
  // The process ends with its last window: an open projector keeps it running.
  if (windows_.empty()) {
    // WebKit keeps the page's storage writes for a moment before they reach
    // the disk: quitting at once would lose the last settings changed.
    g_timeout_add(
        kStorageFlushMs,
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  }
}

WebWindow* Shell::open_main_window() {
  const auto& main = context_.config.main_window;
  WebWindow* window =
      open_window(std::string(main.label), std::string(main.url), std::string(main.title), main.width, main.height);
  GdkGeometry limits{};
  limits.min_width = main.min_width;
  limits.min_height = main.min_height;
  gtk_window_set_geometry_hints(window->window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_widget_show_all(GTK_WIDGET(window->window));
  return window;
}

// The brand mark from the page's own icon, drawn at 32 × 32.
static void set_default_window_icon() {
  const assets::AssetEntry* icon = assets::find("/favicon.svg");
  auto svg = icon != nullptr ? assets::decompress(*icon) : std::nullopt;
  if (!svg) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
  if (loader == nullptr) return;  // no SVG loader: the window system's default icon
  gdk_pixbuf_loader_set_size(loader, 32, 32);
  const bool drawn =
      gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(svg->data()), svg->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr);
  if (drawn) gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
}

int Shell::run() {
  // Both before the first window: it opens in the page's own background, drawn the way
  // this machine can afford.
  main_background_ = stored_theme(storage_dir(options_.data_dir)).background;
  without_gpu_ = draws_without_gpu();
  if (without_gpu_) std::fprintf(stderr, "[shell] no GPU render node: the page draws without compositing\n");
  create_web_context();
  set_default_window_icon();
  if (!options_.automation) open_main_window();
  // The setup step, once the loop runs and the main window exists.
  on_main_thread([this] { install_native_transport_monitor(*this); });
  gtk_main();
  // Let the web processes end cleanly; the caller ends the process.
  g_clear_object(&web_context_);
  return 0;
}

Status Shell::emit(std::string_view event, std::string payload) {
  on_main_thread([this, name = std::string(event), payload = std::move(payload)] {
    for (auto& [label, window] : windows_) emit_to(label, name, payload);
  });
  return {};
}

void Shell::emit_to(const std::string& label, std::string_view event, const std::string& payload) {
  WebWindow* window = window_by_label(label);
  if (window == nullptr || !is_our_page(window->view)) return;
  const std::string script =
      "window.__corvalaneEvent&&window.__corvalaneEvent(" + json_text(Json(std::string(event))) + "," + payload + ")";
  webkit_web_view_evaluate_javascript(window->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::filesystem::path Shell::resource_dir() const { return executable_dir(); }

void Shell::show_open_dialog(const OpenDialog& dialog, std::string_view window,
                             std::function<void(Result<DialogChoice>)> done) {
  shell::show_open_dialog(*this, dialog, window, std::move(done));
}

}  // namespace corvalane::shell
