// Starter-crate downloads against a loopback HTTPS server.
#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "library/order_file.hpp"
#include "starter_crates/crate_sets.hpp"
#include "starter_fixture.hpp"

namespace corvalane::starter_crates::testing {
namespace {

class DownloadTest : public StarterTest {
 protected:
  // Seven entries that come out as three files in a crate: both tracks, lifted out of nested
  // folders, and the CREDITS.txt at the top. Each of the other four breaks one rule, such as the
  // second 01 Kick.mp3, whose name collides once the folders are flattened.
  std::string house_zip() {
    return make_zip("house",
                    "z.writestr('House/01 Kick.mp3', b'kick' * 1000)\n"
                    "z.writestr('House/deep/02 Hat.flac', b'hat' * 1000)\n"
                    "z.writestr('Other/01 Kick.mp3', b'again')\n"
                    "z.writestr('CREDITS.txt', b'Kick by A (CC BY)')\n"
                    "z.writestr('credits.TXT', b'not this one')\n"
                    "z.writestr('__MACOSX/House/._01 Kick.mp3', b'resource fork')\n"
                    "z.writestr('House/cover.jpg', b'jpeg')\n");
  }
};

TEST_F(DownloadTest, AGoodArchiveBecomesAFlatCrateInManifestOrder) {
  // With this folder already there the name "House" is taken, so the crate has to come out as
  // "House-1" below.
  fs::create_directories(root_ / "House");
  // "03 Missing.mp3" is listed but has no entry in the archive. The download still succeeds, and
  // the order file keeps the name.
  const StarterZip zip = publish("house", house_zip(), {"02 Hat.flac", "01 Kick.mp3", "03 Missing.mp3"});
  // While it unpacks, the archive and its staging folder are the owner's alone.
  std::vector<std::pair<std::string, fs::perms>> working;
  // The "unpacking" record is the moment when both the archive and the staging folder exist, so
  // their permissions are read from inside the hook; by the time download returns they are gone.
  app_.on_emit = [&](const Json& record) {
    if (record["state"] != "unpacking") return;
    for (const auto& entry : fs::directory_iterator(root_ / ".starter-downloads")) {
      working.emplace_back(entry.path().extension().string(), entry.symlink_status().permissions() & fs::perms::all);
    }
  };
  auto crate = download("house", "House", zip, {"02 Hat.flac", "01 Kick.mp3", "03 Missing.mp3"});
  // A directory iterator gives its entries in no set order. Sorted, the folder with its empty
  // extension comes before ".zip".
  std::sort(working.begin(), working.end());
  EXPECT_EQ(working, (std::vector<std::pair<std::string, fs::perms>>{
                         {"", fs::perms::owner_all}, {".zip", fs::perms::owner_read | fs::perms::owner_write}}));
  ASSERT_TRUE(crate.ok()) << crate.error();
  EXPECT_EQ(*crate, "House-1");
  // Two tracks named alike leave one file; hidden, non-audio and other-case credits stay out.
  EXPECT_EQ(entries(root_ / "House-1"),
            (std::set<std::string>{".corvalane-order.json", "01 Kick.mp3", "02 Hat.flac", "CREDITS.txt"}));
  EXPECT_EQ(corvalane::testing::read_file(root_ / "House-1/.corvalane-order.json"),
            R"(["02 Hat.flac","01 Kick.mp3","03 Missing.mp3"])");
  EXPECT_EQ(corvalane::testing::read_file(root_ / "House-1/CREDITS.txt"), "Kick by A (CC BY)");
  // The working folder is emptied but stays, so expect_nothing_left allows for it as well.
  EXPECT_EQ(entries(root_ / ".starter-downloads"), std::set<std::string>{});
  EXPECT_EQ(fs::status(root_ / ".starter-downloads").permissions() & fs::perms::all, fs::perms::owner_all);

  std::vector<std::string> states;
  for (const auto& record : app_.payloads()) states.push_back(record["state"]);
  EXPECT_EQ(states.front(), "downloading");
  EXPECT_EQ(states.back(), "done");
  const auto events = app_.events();
  // The whole payload is compared as text, which pins the order of the keys too. In the last
  // record "received" has reached the full archive size and "error" is a JSON null, not an empty
  // string.
  EXPECT_EQ(events.back().payload, R"({"id":"house","crateName":"House-1","received":)" + std::to_string(zip.size) +
                                       R"(,"totalBytes":)" + std::to_string(zip.size) +
                                       R"(,"state":"done","error":null})");
}

// Records while the archive arrives: at most one per 250 ms of the clock
// besides the first, then "unpacking" and "done".
TEST_F(DownloadTest, ProgressIsSpacedOut) {
  // Random bytes hardly compress, so about 3 MB has to arrive and there is enough traffic for
  // several progress records. The fixed seed makes the same sequence on each run.
  const std::string bytes = make_zip("noise",
                                     "import random\n"
                                     "random.seed(7)\n"
                                     "z.writestr('a.mp3', bytes(random.getrandbits(8) for _ in range(3000000)))\n");
  const StarterZip zip = publish("noise", bytes);
  std::mutex lock;
  auto now = std::chrono::steady_clock::time_point{};
  // Time moves 100 ms per reading of the clock, whatever the machine's speed. Two readings after a
  // record make 200 ms, too soon for another; the third makes 300 ms, past the 250 ms limit.
  settings_.clock = [&] {
    std::lock_guard guard(lock);
    return now += std::chrono::milliseconds(100);
  };
  std::vector<std::pair<std::string, std::chrono::steady_clock::time_point>> seen;
  // The hook notes the clock's latest value without moving it on, so watching doesn't change the
  // spacing. It shares the lock with the clock because both touch `now`.
  app_.on_emit = [&](const Json& record) {
    std::lock_guard guard(lock);
    seen.emplace_back(record["state"], now);
  };
  ASSERT_TRUE(download("noise", "Noise", zip).ok());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[seen.size() - 2].first, "unpacking");
  EXPECT_EQ(seen.back().first, "done");
  // Starting at 2 leaves out the gap after the first record, and the end leaves out "unpacking"
  // and "done". With six records i takes 2 and 3. Writing i + 2 < size avoids subtracting from an
  // unsigned size.
  for (std::size_t i = 2; i + 2 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].first, "downloading");
    EXPECT_GT(seen[i].second - seen[i - 1].second, std::chrono::milliseconds(250)) << "record " << i;
  }
}

TEST_F(DownloadTest, WrongSizeOrDigestFailsTheChecksumAndLeavesNothing) {
  const std::string bytes = house_zip();
  const std::string digest = sha256_hex(bytes);
  // The bytes and size in this row are right and the digest differs in letter case alone, so it
  // shows that digests are compared exactly as written.
  std::string upper = digest;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // `served` is what the server sends, while `size` and `sha256` are what the manifest promises.
  // The two length rows send one byte more or fewer than promised.
  const struct {
    std::string label;
    std::string served;
    std::uint64_t size;
    std::string sha256;
  } cases[] = {
      {"upper-case digest", bytes, bytes.size(), upper},
      {"one byte more", bytes + "x", bytes.size(), digest},
      {"one byte less", bytes.substr(1), bytes.size(), digest},
      {"other digest", bytes, bytes.size(), std::string(64, '0')},
  };
  int n = 0;
  for (const auto& row : cases) {
    const std::string id = "case" + std::to_string(n++);
    // Built by hand because publish would work out a size and digest that match the served bytes.
    StarterZip zip{server_.url("/crates/" + id + ".zip"), row.size, row.sha256};
    server_.route("/crates/" + id + ".zip", {200, row.served, ""});
    add_to_manifest(id, zip);
    auto crate = download(id, "House", zip);
    ASSERT_FALSE(crate.ok()) << row.label;
    EXPECT_EQ(crate.error(), "The download failed its checksum") << row.label;
    const Json last = app_.payloads().back();
    EXPECT_EQ(last["state"], "failed");
    // The failed record puts "received" back to 0, although bytes did arrive.
    EXPECT_EQ(last["received"], 0);
    expect_nothing_left();
  }
}

// The fault: a failed download removed its whole crate folder, which the
// library lists while it fills, with whatever had been moved into it.
TEST_F(DownloadTest, AFailedDownloadRemovesOnlyWhatItPutInTheCrate) {
  const std::string credits_only = make_zip("credits", "z.writestr('CREDITS.txt', b'thanks')\n");
  const std::string kit_with_theirs = make_zip("theirs",
                                               "z.writestr('Precious.mp3', b'archive')\n"
                                               "z.writestr('CREDITS.txt', b'thanks')\n");
  // The rows fail at different stages with the same archive: the first at the checksum, before
  // unpacking, and the second after a good checksum, when no track turns up.
  const struct {
    std::string id;
    std::string served;
    std::string sha256;
    std::string error;
  } cases[] = {
      {"bad", credits_only, std::string(64, '0'), "The download failed its checksum"},
      {"empty", credits_only, sha256_hex(credits_only), "The crate archive held no tracks"},
  };
  for (const auto& row : cases) {
    StarterZip zip{server_.url("/crates/" + row.id + ".zip"), row.served.size(), row.sha256};
    server_.route("/crates/" + row.id + ".zip", {200, row.served, ""});
    add_to_manifest(row.id, zip);
    // Stands in for a user who moves a file into the crate folder while it fills. The folder's
    // name comes from the record, as the download picks it.
    app_.on_emit = [&](const Json& record) {
      if (record["state"] == "downloading") {
        corvalane::testing::write_file(root_ / record["crateName"].get<std::string>() / "Precious.mp3", "mine");
      }
    };
    auto crate = download(row.id, "House", zip);
    ASSERT_FALSE(crate.ok()) << row.id;
    EXPECT_EQ(crate.error(), row.error);
    // The folder outlives the failure because it holds a file the download didn't put there, and
    // no CREDITS.txt from the archive stays beside it.
    EXPECT_EQ(entries(root_ / "House"), std::set<std::string>{"Precious.mp3"}) << row.id;
    EXPECT_EQ(corvalane::testing::read_file(root_ / "House" / "Precious.mp3"), "mine");
    // Frees the name for the next round, which would otherwise get "House-1" and miss the folder
    // these checks look at.
    fs::remove_all(root_ / "House");
  }
  // A track of the same name put there meanwhile is not replaced by the archive's.
  const StarterZip zip = publish("theirs", kit_with_theirs);
  // The hook set in the last round is still in place and writes "mine" again during this download.
  // It uses root_ and the record, nothing that belonged to the loop.
  auto crate = download("theirs", "House", zip);
  ASSERT_FALSE(crate.ok());
  // The one track in the archive finds its name taken, so nothing is moved in and the archive
  // counts as having no tracks.
  EXPECT_EQ(crate.error(), "The crate archive held no tracks");
  EXPECT_EQ(entries(root_ / "House"), std::set<std::string>{"Precious.mp3"});
  EXPECT_EQ(corvalane::testing::read_file(root_ / "House" / "Precious.mp3"), "mine");
}

TEST_F(DownloadTest, TransportFailuresPassCurlsTextOn) {
  const std::string bytes = house_zip();
  const StarterZip redirected{server_.url("/crates/moved.zip"), bytes.size(), sha256_hex(bytes)};
  // The redirect leads from https to plain http. The request has to fail there, with curl's own
  // wording in the error.
  server_.route("/crates/moved.zip", {302, "", "http://127.0.0.1:9/crates/moved.zip"});
  add_to_manifest("moved", redirected);
  auto crate = download("moved", "House", redirected);
  ASSERT_FALSE(crate.ok());
  EXPECT_NE(crate.error().find("http"), std::string::npos) << crate.error();
  expect_nothing_left();

  const StarterZip good = publish("good", bytes);
  // A copy without the test CA, so the server's certificate can't be verified. The call goes to
  // download_starter_crate directly because the download helper passes settings_.
  StarterSettings untrusting = settings_;
  untrusting.trust = {};
  crate = download_starter_crate(app_, "good", "House", good, {}, untrusting);
  ASSERT_FALSE(crate.ok());
  EXPECT_NE(crate.error().find("certificate"), std::string::npos) << crate.error();
  expect_nothing_left();
}

TEST_F(DownloadTest, SpaceForTwiceTheArchiveAndTheReserve) {
  const std::string bytes = house_zip();
  const StarterZip zip = publish("house", bytes);
  // A 1,000-byte archive would need 2,000 bytes plus the reserve. One byte under the sum is
  // refused and exactly the sum is enough, so the limit itself counts as enough room.
  const std::uint64_t needed = 2 * zip.size + kDiskReserveBytes;
  settings_.free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(needed - 1); };
  auto crate = download("house", "House", zip);
  ASSERT_FALSE(crate.ok());
  EXPECT_EQ(crate.error(), "Not enough disk space for this crate");
  expect_nothing_left();
  settings_.free_space = [&](const fs::path&) { return std::optional<std::uint64_t>(needed); };
  EXPECT_TRUE(download("house", "House", zip).ok());
}

TEST_F(DownloadTest, CancelBeforeTheFirstReadRemovesEverything) {
  const StarterZip zip = publish("house", house_zip());
  // The cancel comes from inside the hook, while the download is announcing itself, so it lands
  // before any of the body is read.
  app_.on_emit = [](const Json& record) {
    if (record["state"] == "downloading") (void)cancel_starter_crate(record["id"]);
  };
  auto crate = download("house", "House", zip);
  ASSERT_FALSE(crate.ok());
  EXPECT_EQ(crate.error(), "cancelled");
  // "totalBytes" is 0 here, not the archive's size, and "error" repeats the state's word.
  EXPECT_EQ(
      app_.events().back().payload,
      R"({"id":"house","crateName":"House","received":0,"totalBytes":0,"state":"cancelled","error":"cancelled"})");
  expect_nothing_left();
  // The cancel is forgotten by the next download of the same crate.
  app_.on_emit = nullptr;
  EXPECT_TRUE(download("house", "House", zip).ok());
}

// The fault: the cancel was looked at only between reads, so a server that
// sent nothing held a cancelled download until the stall limit.
TEST_F(DownloadTest, CancelActsWithinASecondWhileTheServerSendsNothing) {
  // The digest needn't match anything, as no body arrives to be checked.
  const StarterZip zip{server_.url("/crates/stall.zip"), 1000000, std::string(64, 'a')};
  server_.route("/crates/stall.zip", {200, std::string(1000000, 'z'), "", true});
  add_to_manifest("stall", zip);
  // The download blocks its caller, so it gets a thread of its own. std::launch::async starts it
  // at once; a deferred task would wait until get() and the request would not go out.
  auto running = std::async(std::launch::async, [&] { return download("stall", "Stall", zip); });
  // Wait until the request reached the server; the body never comes.
  const auto reached = [&] {
    // Adding the crate to the manifest already made a request, so a non-empty list isn't enough:
    // the last path has to be the archive's.
    const auto paths = server_.requested();
    return !paths.empty() && paths.back() == "/crates/stall.zip";
  };
  // Polls for up to 200 times 25 ms, which is 5 seconds.
  for (int i = 0; i < 200 && !reached(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(reached());
  // Gives the download time to settle into waiting for the body, so the cancel meets a silent
  // server and not a request still being set up.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A second download of the same crate meanwhile is refused, with no record.
  const auto sent = app_.events().size();
  auto twice = download("stall", "Stall", zip);
  EXPECT_EQ(twice.error(), "This crate is already downloading");
  EXPECT_EQ(app_.events().size(), sent);

  // Measured with the real steady clock, since the limit is about time a user would wait.
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(cancel_starter_crate("stall").ok());
  // The 10 seconds bound the wait for a result; the limit that matters is the one second checked
  // on `took`.
  ASSERT_EQ(running.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  EXPECT_LT(took, std::chrono::seconds(1)) << took.count() << " ms";
  auto crate = running.get();
  EXPECT_EQ(crate.error(), "cancelled");
  expect_nothing_left();
  // The crate's id has to leave the active set as well as its files leaving the disk.
  EXPECT_FALSE(active().contains("stall"));
}

}  // namespace
}  // namespace corvalane::starter_crates::testing
