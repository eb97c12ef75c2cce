// Which of the shell's own operations ("plugin:<group>|<op>") the page may
// call, from which window. Resolved once from the page capability; read-only
// afterwards. The application's own commands are not subject to it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalane::config {

struct Grant {
  std::vector<std::string> windows;   // window-label patterns
  std::vector<std::string> webviews;  // web-view-label patterns
  bool own_origin = true;             // granted to our own page only
  std::optional<int> scope;           // command scope, none here
  bool operator==(const Grant&) const = default;
};

struct UrlScope {
  std::vector<std::string> allow;  // "https://*": the asterisk stands for the rest
  std::vector<std::string> deny;
};

struct GrantTable {
  std::map<std::string, std::vector<Grant>> allowed;
  std::map<std::string, std::vector<Grant>> denied;
  std::map<std::string, UrlScope> group_scopes;
  bool own_command_list = false;
};

// The capability of the windows "main" and "projector" resolved against the
// permission sets of the shell's groups and plug-ins.
GrantTable build_grant_table();

// The grants that admit `operation` (a full "plugin:group|op" key) for the
// calling window, or nothing when the call must be refused.
std::optional<std::vector<Grant>> admit(const GrantTable& table, std::string_view operation,
                                        std::string_view window_label, bool own_origin);

bool url_in_scope(const UrlScope& scope, std::string_view url);

// "Command plugin:window|set_title not allowed by ACL"
std::string not_allowed_by_acl(std::string_view operation);

}  // namespace corvalane::config
