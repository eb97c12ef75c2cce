/*
 * Checks which operations a window may call, which addresses may be opened, and the fixed
 * application settings. build_grant_table produces the table; admit weighs operation, window label
 * and origin against it, and url_in_scope tests an address against the opener scope held inside
 * it. Tests that need the table build their own, so no state passes between them.
 */
#include "config/grant_table.hpp"

#include <gtest/gtest.h>

#include "config/app_config.hpp"

namespace corvalane::config {
namespace {

TEST(GrantTable, AllowsTheSameOperationsToBothWindows) {
  const GrantTable table = build_grant_table();
  EXPECT_EQ(table.allowed.size(), 103u);
  EXPECT_TRUE(table.denied.empty());
  EXPECT_FALSE(table.own_command_list);
  // These operations are granted twice, and the duplicates stay in the list as two equal entries.
  // A missing operation makes at() throw, which fails the test.
  for (const char* doubled : {"plugin:window|available_monitors", "plugin:window|primary_monitor",
                              "plugin:window|is_fullscreen", "plugin:event|emit_to"}) {
    ASSERT_EQ(table.allowed.at(doubled).size(), 2u) << doubled;
    EXPECT_EQ(table.allowed.at(doubled)[0], table.allowed.at(doubled)[1]);
  }
}

TEST(GrantTable, AdmitsByOperationAndWindowLabel) {
  const GrantTable table = build_grant_table();
  // Label and origin are judged separately: the last two rows name main, a known window, and are
  // refused for their origin, while other is refused despite the right origin.
  const struct {
    const char* operation;
    const char* window;
    bool own_origin;
    bool admitted;
  } cases[] = {
      {"plugin:window|set_fullscreen", "projector", true, true},
      {"plugin:window|set_fullscreen", "main", true, true},
      {"plugin:process|restart", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:updater|check", "projector", true, true},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:window|set_title", "projector", true, false},
      {"plugin:process|exit", "main", true, false},
      {"plugin:dialog|open", "main", true, false},
      {"plugin:dialog|message", "projector", true, false},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:window|create", "main", true, false},
      {"plugin:webview|create_webview", "main", true, false},
      {"plugin:window|set_focus", "other", true, false},
      {"plugin:window|set_focus", "main", false, false},
      {"list_crates", "main", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(admit(table, c.operation, c.window, c.own_origin).has_value(), c.admitted)
        << c.operation << " from " << c.window;
  }
  EXPECT_EQ(not_allowed_by_acl("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

TEST(GrantTable, OpenerScopeTakesWebAndMailAddressesOnly) {
  const GrantTable table = build_grant_table();
  const UrlScope& scope = table.group_scopes.at("opener");
  for (const char* allowed :
       {"https://corvalane.app/learn", "http://example.test", "mailto:dj@example.test", "tel:+1"}) {
    EXPECT_TRUE(url_in_scope(scope, allowed)) << allowed;
  }
  for (const char* refused : {"file:///etc/passwd", "corvalane://localhost/", "javascript:alert(1)", "ftp://x", ""}) {
    EXPECT_FALSE(url_in_scope(scope, refused)) << refused;
  }
}

TEST(AppConfig, VersionAndMainWindow) {
  const AppConfig config = app_config();
  EXPECT_EQ(config.version.major, 0);
  EXPECT_EQ(config.version.minor, 1);
  EXPECT_EQ(config.version.patch, 20);
  EXPECT_EQ(config.main_window.width, 1440);
  EXPECT_EQ(config.main_window.min_height, 700);
  EXPECT_EQ(config.updater.public_key.size(), 152u);
  // The double-brace placeholders are part of the stored text; app_config leaves them unfilled.
  EXPECT_NE(config.updater.endpoint.find("/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}"),
            std::string_view::npos);
  SemanticVersion version;
  // parse_version is stricter than parse_semantic_version: it takes no pre-release part, so
  // 0.1.20-beta fails. Only the return value is checked, not what is left in version.
  for (const char* bad : {"0.1", "0.1.20.1", "a.b.c", "0.1.20-beta", ""}) EXPECT_FALSE(parse_version(bad, version));
}

}  // namespace
}  // namespace corvalane::config
