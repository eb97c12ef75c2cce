/*
 * Maps full operation keys to the grants that admit them and decides calls against that map.
 * build_grant_table flattens three static lists of group and operation names into the allowed
 * table, giving each entry the same grant. admit then takes a key, a window label and an origin
 * flag, consults denied before allowed, and returns the matching grants. Whether a URL fits a
 * scope is a separate question for url_in_scope, as admit does not look at group_scopes.
 */
#include "config/grant_table.hpp"

#include <initializer_list>

namespace corvalane::config {
namespace {

using Ops = std::initializer_list<const char*>;

// The default permission set of each group, as operation names.
struct DefaultSet {
  const char* group;
  // The list does not own its elements; their arrays live as long as the namespace-scope tables
  // below. A set built inside a function must not outlive it.
  Ops operations;
};

const DefaultSet kCoreDefaults[] = {
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"window", {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
                "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
                "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
                "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
                "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
                "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
                "scale_factor",       "scene_identifier",   "theme",           "title"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
      "version", "shell_version"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"resources", {"close"}},
    {"menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
};

const DefaultSet kPluginDefaults[] = {
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
};

// Named grants beyond the default sets. The last four repeat operations the
// defaults already allow: the page calls them itself.
const DefaultSet kNamedGrants[] = {
    {"process", {"restart"}},
    {"webview", {"create_webview_window"}},
    {"window", {"close", "set_focus", "set_fullscreen", "available_monitors", "primary_monitor", "is_fullscreen"}},
    {"event", {"emit_to"}},
};

// The result must match the text admit looks up: "window" and "close" give "plugin:window|close".
std::string key_of(const char* group, const char* operation) {
  return std::string("plugin:") + group + "|" + operation;
}

// Only a final asterisk is a wildcard: "main*" takes "main" and "main2", while an asterisk
// elsewhere is compared literally. A label shorter than the prefix yields a shorter substr and so
// fails.
bool label_matches(const std::string& pattern, std::string_view label) {
  if (!pattern.empty() && pattern.back() == '*')
    return label.substr(0, pattern.size() - 1) == pattern.substr(0, pattern.size() - 1);
  return pattern == label;
}

}  // namespace

GrantTable build_grant_table() {
  GrantTable table;
  const Grant grant{{"main", "projector"}, {}, true, std::nullopt};
  const auto add = [&](const DefaultSet& set) {
    // Appends instead of replacing, so an operation in two lists carries two equal grants:
    // "plugin:event|emit_to" ends up with two, and admit returns both.
    for (const char* operation : set.operations) table.allowed[key_of(set.group, operation)].push_back(grant);
  };
  for (const auto& set : kCoreDefaults) add(set);
  for (const auto& set : kPluginDefaults) add(set);
  for (const auto& set : kNamedGrants) add(set);
  table.group_scopes["opener"] = UrlScope{{"mailto:*", "tel:*", "http://*", "https://*"}, {}};
  return table;
}

std::optional<std::vector<Grant>> admit(const GrantTable& table, std::string_view operation,
                                        std::string_view window_label, bool own_origin) {
  // A denied entry outranks the allowed ones and is matched by origin alone, so it refuses the
  // operation for every window label. The map's find needs a std::string, hence the copy of the
  // view.
  if (auto denied = table.denied.find(std::string(operation)); denied != table.denied.end()) {
    for (const auto& grant : denied->second) {
      if (grant.own_origin == own_origin) return std::nullopt;
    }
  }
  auto allowed = table.allowed.find(std::string(operation));
  if (allowed == table.allowed.end()) return std::nullopt;
  std::vector<Grant> retained;
  for (const auto& grant : allowed->second) {
    if (grant.own_origin != own_origin) continue;
    for (const auto& pattern : grant.windows) {
      if (label_matches(pattern, window_label)) {
        retained.push_back(grant);
        // One matching pattern is enough; going on would add the same grant again when two
        // patterns fit the label.
        break;
      }
    }
  }
  // An engaged result thus holds at least one grant.
  if (retained.empty()) return std::nullopt;
  return retained;
}

bool url_in_scope(const UrlScope& scope, std::string_view url) {
  const auto matches = [url](const std::string& pattern) {
    return pattern.ends_with('*') ? url.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))
                                  : url == pattern;
  };
  // Deny patterns go first, so a URL matching both lists is refused; one matching neither falls
  // through to false, and so an empty scope admits nothing.
  for (const auto& pattern : scope.deny) {
    if (matches(pattern)) return false;
  }
  for (const auto& pattern : scope.allow) {
    if (matches(pattern)) return true;
  }
  return false;
}

std::string not_allowed_by_acl(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

}  // namespace corvalane::config
