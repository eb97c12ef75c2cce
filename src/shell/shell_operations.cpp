/*
 * Carries out the page's requests that concern the desktop itself, such as windows, monitors,
 * opening an address and restarting the process. Control enters at run_shell_operation, which
 * checks the grants for the calling window and then searches two tables by name. Handlers in the
 * local table return their Reply at once, while those in the updater's table receive the responder
 * and answer for themselves. The handlers here use GTK and the shell's window map, so they must
 * run on the main thread.
 */
#include "shell/shell_operations.hpp"

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <vector>

#include "app/command_args.hpp"
#include "common/system_error.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/updater_operations.hpp"

namespace corvalane::shell {
namespace {

using Operation = std::function<Reply(Shell&, const Json&, std::string_view name)>;

template <class T>
Result<T> read(const Json& arguments, const char* key, std::string_view name) {
  return args::read_arg<T>(arguments, key, name);
}

Reply json_reply(const OrderedJson& value) { return Reply::json(json_text(value)); }

// Turns the label argument into a window, or into an error the handler can send back. The pointer
// belongs to the shell's map and dies with the window, so use it within the call and do not store
// it.
Result<WebWindow*> target(Shell& shell, const Json& arguments, std::string_view name) {
  auto label = read<std::string>(arguments, "label", name);
  if (!label) return std::move(label).take_error();
  WebWindow* window = shell.window_by_label(*label);
  if (window == nullptr) return Error{"window not found"};
  return window;
}

OrderedJson monitor_json(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  OrderedJson out = OrderedJson::object();
  // GDK may know no model name; the page then gets a JSON null, since a string cannot be built
  // from a null pointer.
  out["name"] = model != nullptr ? OrderedJson(model) : OrderedJson(nullptr);
  // GDK reports geometry in application pixels, so it is multiplied by the scale to give device
  // pixels: at scale 2, an area of 1920 × 1080 at x = 1920 is reported as 3840 × 2160 at x = 3840.
  out["position"] = {{"x", area.x * scale}, {"y", area.y * scale}};
  out["size"] = {{"width", area.width * scale}, {"height", area.height * scale}};
  out["scaleFactor"] = static_cast<double>(scale);
  return out;
}

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Not every window system names a primary monitor. The first one stands in for it, so the result
  // is null only when no monitor can be had.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// The projector is the one window the page may open, and only on our page.
bool is_projector_address(std::string_view url) {
  if (url.starts_with(kOrigin)) url.remove_prefix(sizeof kOrigin - 1);
  if (url.starts_with("/")) url.remove_prefix(1);
  return url.starts_with("index.html?") && url.find("projector") != std::string_view::npos;
}

Reply create_webview_window(Shell& shell, const Json& arguments, std::string_view name) {
  const auto found = arguments.find("options");
  if (found == arguments.end() || !found->is_object()) {
    return Reply::error("invalid args `options` for command `" + std::string(name) + "`: expected a map");
  }
  const Json* options = &*found;
  auto label = read<std::string>(*options, "label", name);
  auto url = read<std::string>(*options, "url", name);
  if (!label) return Reply::error(label.error());
  if (!url) return Reply::error(url.error());
  if (*label != "projector" || !is_projector_address(*url)) {
    return Reply::error("Only the projector window can be opened, with the console's own page");
  }
  // Labels are the keys of the shell's window map. Opening a second window under the same label
  // would replace the first one's entry and free its record while its GTK window was still open.
  if (shell.window_by_label(*label) != nullptr) return Reply::error("a window with label `projector` already exists");
  // A missing or non-numeric value gives the fallback, and a fraction is cut off: 1280.7 becomes
  // 1280.
  const auto number = [&](const char* key, int fallback) {
    auto it = options->find(key);
    return it != options->end() && it->is_number() ? static_cast<int>(it->get<double>()) : fallback;
  };
  std::string title = "Corvalane Projector";
  if (auto it = options->find("title"); it != options->end() && it->is_string()) title = it->get<std::string>();
  std::string address = *url;
  // Here sizeof is used whole: 22 characters go, the origin's 21 and the slash after it.
  // open_window puts the origin and a slash in front again, so it must be given a relative
  // address.
  if (address.starts_with(kOrigin)) address.erase(0, sizeof kOrigin);
  if (address.starts_with("/")) address.erase(0, 1);
  WebWindow* window = shell.open_window(*label, address, title, number("width", 1280), number("height", 720));
  // The window is not shown until the end, so position and colour are settled before it appears.
  // Without x the placement is left to the window system; with x alone, y is 0.
  if (auto it = options->find("x"); it != options->end() && it->is_number()) {
    gtk_window_move(window->window, number("x", 0), number("y", 0));
  }
  if (auto it = options->find("backgroundColor"); it != options->end() && it->is_string()) {
    GdkRGBA colour{};
    // A colour that cannot be parsed is ignored, and the view keeps the one it has.
    if (gdk_rgba_parse(&colour, it->get<std::string>().c_str())) {
      webkit_web_view_set_background_color(window->view, &colour);
    }
  }
  gtk_widget_show_all(GTK_WIDGET(window->window));
  (void)shell.emit("corvalane://window-created", json_text(OrderedJson{{"label", *label}}));
  return Reply::json("null");
}

// Built on the first call and kept for the life of the process. The keys are views into string
// literals, which live as long; a key made from a temporary string would dangle.
const std::map<std::string_view, Operation>& operations() {
  static const std::map<std::string_view, Operation> table = {
      {"plugin:event|emit_to",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto target_label = read<std::string>(arguments, "target", name);
         if (!target_label) return Reply::error(target_label.error());
         auto event = read<std::string>(arguments, "event", name);
         if (!event) return Reply::error(event.error());
         if (!valid_event_name(*event)) return Reply::error("invalid event name");
         // emit_to writes this text straight into a script call as its second argument, so it must
         // be a complete JSON value; a missing payload becomes null.
         const auto payload = arguments.contains("payload") ? json_text(arguments["payload"]) : std::string("null");
         // An unknown label, or a window that is not showing our page, is passed over silently, so
         // the null reply does not prove delivery.
         shell.emit_to(*target_label, *event, payload);
         return Reply::json("null");
       }},
      {"plugin:window|get_all_windows",
       [](Shell& shell, const Json&, std::string_view) {
         OrderedJson labels = OrderedJson::array();
         for (const auto& [label, window] : shell.windows()) labels.push_back(label);
         return json_reply(labels);
       }},
      {"plugin:window|available_monitors",
       [](Shell&, const Json&, std::string_view) {
         GdkDisplay* display = gdk_display_get_default();
         OrderedJson monitors = OrderedJson::array();
         for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
           monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
         }
         return json_reply(monitors);
       }},
      {"plugin:window|primary_monitor",
       [](Shell&, const Json&, std::string_view) {
         GdkMonitor* monitor = primary_monitor();
         return monitor != nullptr ? json_reply(monitor_json(monitor)) : Reply::json("null");
       }},
      {"plugin:window|set_focus",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto window = target(shell, arguments, name);
         if (!window) return Reply::error(window.error());
         gtk_window_present((*window)->window);
         return Reply::json("null");
       }},
      {"plugin:window|set_fullscreen",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto window = target(shell, arguments, name);
         if (!window) return Reply::error(window.error());
         auto value = read<bool>(arguments, "value", name);
         if (!value) return Reply::error(value.error());
         if (*value) {
           gtk_window_fullscreen((*window)->window);
         } else {
           gtk_window_unfullscreen((*window)->window);
         }
         return Reply::json("null");
       }},
      {"plugin:window|is_fullscreen",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto window = target(shell, arguments, name);
         if (!window) return Reply::error(window.error());
         // The flag is set by the window-state event and not by set_fullscreen, so a query made
         // right after a change may still give the old state.
         return Reply::json((*window)->fullscreen ? "true" : "false");
       }},
      {"plugin:window|close",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto window = target(shell, arguments, name);
         if (!window) return Reply::error(window.error());
         // Asks for the close as the title bar's button would. The window goes later, from the
         // main loop, and the shell's destroy handler then removes it from the map.
         gtk_window_close((*window)->window);
         return Reply::json("null");
       }},
      {"plugin:webview|create_webview_window", create_webview_window},
      {"plugin:opener|open_url",
       [](Shell& shell, const Json& arguments, std::string_view name) {
         auto url = read<std::string>(arguments, "url", name);
         if (!url) return Reply::error(url.error());
         const auto& scopes = shell.context().grants.group_scopes;
         const auto scope = scopes.find("opener");
         // With no opener scope in the grants, no address can be opened at all.
         if (scope == scopes.end() || !config::url_in_scope(scope->second, *url)) {
           return Reply::error("Not allowed to open url " + *url);
         }
         // The system's default handler, never a shell command.
         GError* failure = nullptr;
         if (!g_app_info_launch_default_for_uri(url->c_str(), nullptr, &failure)) {
           // GLib fills in the error when the launch returns false; its message is copied before
           // the error that owns it is freed.
           std::string text = failure->message;
           g_error_free(failure);
           return Reply::error(text);
         }
         return Reply::json("null");
       }},
      {"plugin:process|restart",
       [](Shell& shell, const Json&, std::string_view) {
         std::vector<char*> argv;
         // execv wants an array of non-const pointers ended by a null, but does not change the
         // strings, which stay owned by the options.
         for (const auto& argument : shell.options().argv) argv.push_back(const_cast<char*>(argument.c_str()));
         argv.push_back(nullptr);
         ::execv(shell.options().executable.c_str(), argv.data());
         // Reached only when execv fails: on success the process image is replaced and no reply is
         // sent. After a failure the shell runs on unchanged and reports errno.
         return Reply::error(system_error_text(errno));
       }},
  };
  return table;
}

}  // namespace

// Letters and digits are judged as ASCII whatever the locale: deck:load/a-1 passes, while an empty
// name, a space or an accented letter is refused.
bool valid_event_name(std::string_view event) {
  if (event.empty()) return false;
  for (char c : event) {
    if (!g_ascii_isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  }
  return true;
}

void run_shell_operation(Shell& shell, WebWindow& caller, std::string_view name, const Json& arguments,
                         Responder responder) {
  // The grants are checked before either table is searched, so an ungranted name runs nothing,
  // whether or not a handler exists for it.
  if (!config::admit(shell.context().grants, name, caller.label, true)) {
    return responder.answer(Reply::error(config::not_allowed_by_acl(name)));
  }
  if (const auto operation = operations().find(name); operation != operations().end()) {
    return responder.answer(operation->second(shell, arguments, name));
  }
  if (const auto operation = updater_operations().find(name); operation != updater_operations().end()) {
    // This handler gets the responder itself and may answer after this function has returned. The
    // move is fine because nothing below uses the responder on this path.
    return operation->second(shell, caller, arguments, name, std::move(responder));
  }
  // A name that is granted but found in neither table gets the same refusal text as one that is
  // not granted.
  responder.answer(Reply::error(config::not_allowed_by_acl(name)));
}

}  // namespace corvalane::shell
