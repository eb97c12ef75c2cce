#include "shell/stored_theme.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>

namespace corvalane::shell {
namespace {

// The ids and the storage key are the page's (web/shell/themes.ts); the backgrounds are
// the root's --t-bg of each theme block (web/shell/styles/themes.css), the base root
// background for original, and for daylight the colour its dark --t-bg shows as through
// the page's inverting filter. A change there changes this table.
constexpr std::array kThemes{
    ThemeLook{"original", 0x0b0c0b}, ThemeLook{"volt", 0x07080d},     ThemeLook{"club", 0x090b0e},
    ThemeLook{"booth", 0x0c0808},    ThemeLook{"sunset", 0x171114},   ThemeLook{"clear", 0x0a0a0b},
    ThemeLook{"mono", 0x060606},     ThemeLook{"daylight", 0xf4f1ea},
};
constexpr char kThemeKey[] = "corvalane-theme";

// WebKitGTK keeps each origin's local storage in one SQLite file named after the origin
// (scheme, host, port 0 when none), with the values as UTF-16 text.
constexpr char kStorageFile[] = "localstorage/corvalane_localhost_0.localstorage";

// The value as ASCII, or empty when it holds anything else (no theme id does).
std::string ascii_from_utf16le(const unsigned char* bytes, int size) {
  if (bytes == nullptr || size <= 0 || size % 2 != 0) return {};
  std::string text;
  for (int i = 0; i < size; i += 2) {
    if (bytes[i + 1] != 0 || bytes[i] == 0 || bytes[i] > 0x7f) return {};
    text.push_back(static_cast<char>(bytes[i]));
  }
  return text;
}

std::string read_theme_value(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return {};
  // A clean exit leaves no write-ahead log: the file is then read as it stands, with no
  // lock and no side file made beside it. A log with data means the web view was killed
  // or is running: read through it, read-only.
  auto log = file;
  log += "-wal";
  const auto log_size = std::filesystem::file_size(log, error);
  const bool settled = error || log_size == 0;
  const std::string uri = "file:" + file.string() + (settled ? "?immutable=1" : "?mode=ro");

  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM ItemTable WHERE key = ?", -1, &query, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(query, 1, kThemeKey, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(query) == SQLITE_ROW) {
      value = ascii_from_utf16le(static_cast<const unsigned char*>(sqlite3_column_blob(query, 0)),
                                 sqlite3_column_bytes(query, 0));
    }
    sqlite3_finalize(query);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace

std::span<const ThemeLook> theme_looks() { return kThemes; }

std::string theme_script() {
  std::string ids;
  for (const auto& theme : kThemes) ids += (ids.empty() ? "'" : ",'") + std::string(theme.id) + "'";
  return "try{var t=localStorage.getItem('" + std::string(kThemeKey) + "');document.documentElement.setAttribute(" +
         "'data-theme',[" + ids + "].indexOf(t)>=0?t:'" + std::string(kThemes.front().id) + "');}catch(e){}";
}

const ThemeLook& stored_theme(const std::filesystem::path& storage_dir) {
  const std::string value = read_theme_value(storage_dir / kStorageFile);
  const auto* found = std::ranges::find(kThemes, value, &ThemeLook::id);
  return found != kThemes.end() ? *found : kThemes.front();
}

}  // namespace corvalane::shell
