// The stored theme read before the first window opens, from storage laid out as the web
// view lays it out: one SQLite file per origin, values as UTF-16 text, a write-ahead log.
#include "shell/stored_theme.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <set>
#include <string>

#include "support/temp_home.hpp"

namespace corvalane::shell {
namespace {

std::filesystem::path storage_file(const std::filesystem::path& storage_dir) {
  return storage_dir / "localstorage/corvalane_localhost_0.localstorage";
}

std::string utf16le(std::string_view text) {
  std::string bytes;
  for (char c : text) bytes += {c, '\0'};
  return bytes;
}

// Opens the storage as the web view does and stores one value under the theme key.
sqlite3* open_storage(const std::filesystem::path& storage_dir) {
  std::filesystem::create_directories(storage_file(storage_dir).parent_path());
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(storage_file(storage_dir).c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                         "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE,"
                         " value BLOB NOT NULL ON CONFLICT FAIL);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  return db;
}

void put(sqlite3* db, const std::string& key, const std::string& value) {
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO ItemTable VALUES (?, ?)", -1, &insert, nullptr), SQLITE_OK);
  sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_blob(insert, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
  sqlite3_finalize(insert);
}

std::set<std::string> files_in(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

TEST(StoredTheme, NamesTheStoredThemeOrFallsBackToTheDefault) {
  struct Case {
    const char* what;
    std::optional<std::string> stored;  // none: no storage file at all
    std::string_view theme;
  };
  const Case cases[] = {
      {"no storage yet", std::nullopt, "original"},
      {"a theme id", utf16le("volt"), "volt"},
      {"the light theme", utf16le("daylight"), "daylight"},
      {"another case", utf16le("Volt"), "original"},
      {"empty", "", "original"},
      {"a longer text", utf16le("volt "), "original"},
      {"not UTF-16", "volt", "original"},
      {"non-ASCII", std::string("v\0\xe9\0", 4), "original"},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    if (c.stored) {
      sqlite3* db = open_storage(home.path());
      put(db, "corvalane-crossfader", utf16le("on"));
      put(db, "corvalane-theme", *c.stored);
      sqlite3_close(db);
    }
    EXPECT_EQ(stored_theme(home.path()).id, c.theme) << c.what;
  }
}

TEST(StoredTheme, ReadsASettledFileWithoutLeavingAnythingBesideIt) {
  testing::TempHome home;
  sqlite3* db = open_storage(home.path());
  put(db, "corvalane-theme", utf16le("club"));
  sqlite3_close(db);  // the last connection folds the log back and removes it
  const auto folder = storage_file(home.path()).parent_path();
  const auto before = files_in(folder);

  EXPECT_EQ(stored_theme(home.path()).id, "club");
  EXPECT_EQ(files_in(folder), before);
}

TEST(StoredTheme, ReadsAValueStillInTheWriteAheadLog) {
  testing::TempHome home;
  sqlite3* db = open_storage(home.path());  // stays open, as a running or killed web view leaves it
  put(db, "corvalane-theme", utf16le("mono"));
  EXPECT_EQ(stored_theme(home.path()).id, "mono");
  sqlite3_close(db);
}

TEST(StoredTheme, ADamagedFileGivesTheDefault) {
  testing::TempHome home;
  testing::write_file(storage_file(home.path()), "not a database at all");
  EXPECT_EQ(stored_theme(home.path()).id, "original");
}

}  // namespace
}  // namespace corvalane::shell
