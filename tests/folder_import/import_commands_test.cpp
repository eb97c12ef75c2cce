/*
 * Runs folder imports and additions to a crate against a temporary library, then checks the value
 * or error returned, the records sent on the way and what is left on disk. Sources are written
 * outside the library root, and import_folder or add_to_crate gets a recording app that keeps the
 * events and can call back into the test. The cancel and failure tests do their work inside that
 * callback, because the call itself returns only when the import is over. The last test leaves the
 * app out and calls new_crate_from_folder from two threads at once.
 */
#include <thread>

#include "folder_fixture.hpp"
#include "folder_import/cancel.hpp"
#include "library/order_file.hpp"
#include "library/tracks.hpp"
#include "support/recording_app.hpp"

namespace corvalane::folder_import::testing {
namespace {

using corvalane::testing::RecordingApp;

class ImportCommandsTest : public FolderImportTest {
 protected:
  RecordingApp app_;
};

TEST_F(ImportCommandsTest, AFolderBecomesACrateNamedAfterIt) {
  source("Techno/a.mp3");
  source("Techno/sub/b.wav");
  source("odd:name/c.mp3");
  source("Live Crate/d.mp3");
  source(".hidden/e.mp3");
  fs::create_directories(root_ / "Imported");
  const struct {
    std::string path;
    std::string crate;
  } cases[] = {
      {(sources_ / "Techno").string(), "Techno"},         {(sources_ / "Techno").string() + "/", "Techno-1"},
      {(sources_ / "odd:name").string(), "Imported-1"},    // ":" is no crate name; "Imported" is taken
      {(sources_ / "Live Crate").string(), "Imported-2"},  // reserved: never listed
      {(sources_ / ".hidden").string(), "Imported-3"},     // hidden: never listed
  };
  // The rows share one library and run in order, and each crate made stays there. "Techno/"
  // becomes "Techno-1" only because the row before it took "Techno", and the last three rows count
  // up from the "Imported" folder made above.
  for (const auto& row : cases) {
    auto crate = import_folder(app_, row.path);
    ASSERT_TRUE(crate.ok()) << crate.error();
    EXPECT_EQ(*crate, row.crate);
  }
  // b.wav was in Techno/sub, so tracks from subfolders land directly in the crate. The listing
  // includes hidden names, so a journal left behind would show here too.
  EXPECT_EQ(entries(root_ / "Techno-1"), (std::set<std::string>{".corvalane-order.json", "a.mp3", "b.wav"}));
  EXPECT_EQ(read(root_ / "Imported-1/.corvalane-order.json"), "[\n  \"c.mp3\"\n]");
}

// The wire form, and the single final record of a refusal.
TEST_F(ImportCommandsTest, ARefusedImportSendsOneFailedRecord) {
  source("Docs/readme.txt");
  // "/" has no last name to show, hence "Folder"; the other rows show the last part of their path.
  const struct {
    std::string path;
    std::string shown;
    std::string error;
  } cases[] = {
      {"/", "Folder", "That's already in your Corvalane library; drag tracks between crates instead"},
      {(sources_ / "Docs").string(), "Docs", "No MP3, WAV, M4A, AAC, FLAC or OGG files there"},
      {(sources_ / "Docs/readme.txt").string(), "readme.txt",
       "Drop a folder to make a crate, or drop tracks on a crate to add them"},
  };
  for (const auto& row : cases) {
    // A new app for each row, so that the count of one event below covers this import alone.
    RecordingApp app;
    auto crate = import_folder(app, row.path);
    ASSERT_FALSE(crate.ok());
    EXPECT_EQ(crate.error(), row.error);
    const auto events = app.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "corvalane-starter-crate");
    const Json record = Json::parse(events[0].payload);
    const std::string id = record["id"];
    // The 7 characters of "folder-" and 36 more.
    EXPECT_EQ(id.size(), 43u);
    EXPECT_TRUE(id.starts_with("folder-"));
    // Compared as text and not as parsed JSON, so the order of the keys and the lack of spaces are
    // checked as well. The id differs from run to run and is put in from the record itself.
    EXPECT_EQ(events[0].payload, R"({"id":")" + id + R"(","crateName":")" + row.shown +
                                     R"(","received":0,"totalBytes":0,"state":"failed","error":")" + row.error +
                                     R"("})");
  }
  EXPECT_EQ(entries(root_), std::set<std::string>{});
}

TEST_F(ImportCommandsTest, AddToCrateShowsTheCrateNameAsSentAndCountsTheCopies) {
  crate("House");
  source("a.mp3");
  source("b.txt");
  auto count = add_to_crate(app_, "House", {(sources_ / "a.mp3").string(), (sources_ / "b.txt").string()});
  ASSERT_TRUE(count.ok()) << count.error();
  // b.txt is passed over without an error. Its 100 bytes are missing from totalBytes too: the
  // final record below says 100, the size of a.mp3 alone.
  EXPECT_EQ(*count, 1u);
  const auto records = app_.payloads();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["crateName"], "House");
  EXPECT_EQ(app_.events()[1].payload, R"({"id":")" + records[0]["id"].get<std::string>() +
                                          R"(","crateName":"House","received":100,"totalBytes":100,)"
                                          R"("state":"done","error":null})");
  auto gone = add_to_crate(app_, "Gone", {(sources_ / "a.mp3").string()});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), "That crate no longer exists");
  // Exactly as listed: a name with blanks around it is another crate.
  EXPECT_EQ(add_to_crate(app_, " House ", {(sources_ / "a.mp3").string()}).error(), "That crate no longer exists");
  auto bad = add_to_crate(app_, "a/b", {(sources_ / "a.mp3").string()});
  EXPECT_EQ(bad.error(), "Invalid crate or track name");
  // Folders the listing hides: what went in would vanish from view.
  const std::pair<std::string, std::string> hidden[] = {
      {"Live Crate", "\"Live Crate\" and \"Online Cache\" are reserved names"},
      {"Online Cache", "\"Live Crate\" and \"Online Cache\" are reserved names"},
      {".stash", "A crate name cannot begin with \".\""},
  };
  for (const auto& [name, text] : hidden) {
    // The folder has to exist, or the answer would be that the crate no longer exists and the name
    // rule would go untested.
    const fs::path folder = crate(name);
    EXPECT_EQ(add_to_crate(app_, name, {(sources_ / "a.mp3").string()}).error(), text);
    EXPECT_EQ(entries(folder), std::set<std::string>{}) << name;
  }
}

TEST_F(ImportCommandsTest, ACancelledImportRemovesItsCopiesAndItsCrateAndSendsCancelledLast) {
  for (int i = 0; i < 10; ++i) source("Techno/" + std::to_string(i) + ".mp3", 4 << 20);
  std::string id;
  // The id is made inside the import, so its records are the only place to learn it. Cancelling at
  // the record with 0 bytes received comes before any of the ten files of 4 MiB is reported as
  // copied.
  app_.on_emit = [&](const Json& record) {
    id = record["id"];
    if (record["state"] == "downloading" && record["received"] == 0) (void)cancel_folder_import(id);
  };
  auto crate = import_folder(app_, (sources_ / "Techno").string());
  ASSERT_FALSE(crate.ok());
  EXPECT_EQ(crate.error(), "cancelled");
  EXPECT_EQ(entries(root_), std::set<std::string>{});
  const auto records = app_.payloads();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records.back()["state"], "cancelled");
  EXPECT_EQ(records.back()["crateName"], "Techno");
  // The import takes its id out of the cancelled set when it ends, so finished imports do not pile
  // up there.
  EXPECT_FALSE(cancelled().contains(id));
}

// The fault: a failed or cancelled import removed its whole new crate, which
// the library lists while files arrive, so a track moved in meanwhile went too.
TEST_F(ImportCommandsTest, AFailedOrCancelledImportRemovesOnlyItsOwnCopies) {
  // "zzzz" sorts last, so it is still waiting to be copied when the callback deletes it.
  for (const char* name : {"a", "b", "c", "d", "zzzz"}) source(std::string("Techno/") + name + ".mp3");
  const std::string rows[] = {"cancelled", "Couldn't copy zzzz.mp3: No such file or directory (os error 2)"};
  for (const std::string& expected : rows) {
    // Written again for each row, since the callback moves the track out of "Keep".
    corvalane::testing::write_file(crate("Keep") / "Precious.mp3", "mine");
    source("Techno/zzzz.mp3");
    ImportEnvironment environment;
    environment.clock = [tick = std::chrono::steady_clock::time_point{}]() mutable {
      return tick += std::chrono::seconds(1);  // a record after every file
    };
    RecordingApp app;
    bool acted = false;
    app.on_emit = [&](const Json& record) {
      // Acts once, and not at the record with 0 bytes: at least one copy must be in the crate, or
      // there would be nothing of the import's own to remove.
      if (acted || record["state"] != "downloading" || record["received"] == 0) return;
      acted = true;
      const std::string crate_name = record["crateName"];
      auto moved = library::transfer_track("Keep", crate_name, "Precious.mp3", library::Transfer::move);
      ASSERT_TRUE(moved.ok()) << moved.error();
      if (expected == "cancelled") {
        (void)cancel_folder_import(record["id"]);
      } else {
        // With its source gone, the later copy of zzzz.mp3 fails with the error of the second row.
        fs::remove(sources_ / "Techno/zzzz.mp3");
      }
    };
    auto crate_name = import_folder(app, (sources_ / "Techno").string(), environment);
    ASSERT_FALSE(crate_name.ok());
    EXPECT_EQ(crate_name.error(), expected);
    EXPECT_EQ(entries(root_ / "Techno"), (std::set<std::string>{".corvalane-order.json", "Precious.mp3"}));
    EXPECT_EQ(read(root_ / "Techno/Precious.mp3"), "mine");
    // Cleared so that the next row's crate is called "Techno" again and not "Techno-1".
    fs::remove_all(root_ / "Techno");
  }
  // With nothing of anyone else's in it, the new crate goes whole.
  RecordingApp app;
  // May run for several records; removing a file that is already gone is no error for fs::remove.
  app.on_emit = [&](const Json& record) {
    if (record["state"] == "downloading") fs::remove(sources_ / "Techno/zzzz.mp3");
  };
  // The second row deleted this source. It has to be back when the import lists the folder, or
  // there would be no failing copy.
  source("Techno/zzzz.mp3");
  ASSERT_FALSE(import_folder(app, (sources_ / "Techno").string()).ok());
  EXPECT_EQ(entries(root_), std::set<std::string>{"Keep"});
}

// The fault: a free name was tested, then the folder made with "an existing
// folder is no error", so two imports at once could fill one crate (and the
// one that failed would delete the other's).
TEST_F(ImportCommandsTest, ImportsAtTheSameTimeNeverShareACrate) {
  source("Techno/kick.mp3", 1000);
  constexpr int kPerThread = 50;
  std::vector<std::string> names[2];
  std::thread threads[2];
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop changes it while the thread runs. Each thread writes
    // to its own names[t], so no lock is needed.
    threads[t] = std::thread([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto crate =
            new_crate_from_folder((sources_ / "Techno").string(), root_, "folder-race", [](const ImportProgress&) {});
        names[t].push_back(crate.ok() ? *crate : "error: " + crate.error());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::string> distinct;
  for (const auto& list : names) distinct.insert(list.begin(), list.end());
  // 2 x 50 = 100 imports must give 100 different names. A name handed out twice would count once
  // in the set, and an error text would fail the folder check below.
  EXPECT_EQ(distinct.size(), 2u * kPerThread);
  for (const auto& name : distinct) {
    EXPECT_EQ(entries(root_ / name), (std::set<std::string>{".corvalane-order.json", "kick.mp3"})) << name;
  }
}

}  // namespace
}  // namespace corvalane::folder_import::testing
