// The manifest fetch and the archive descriptions a download agrees to.
#include "starter_fixture.hpp"

namespace corvalane::starter_crates::testing {
namespace {

class ManifestTest : public StarterTest {};

TEST_F(ManifestTest, FetchedAsItIsOrRefusedWithTheRightText) {
  // Holds a key the fixture's own manifests don't have, and "b" ahead of "a", so dropping unknown
  // keys or sorting them would change the text compared below.
  server_.route("/crates/manifest.json", {200, R"({"crates":[{"id":"house","extra":{"b":1,"a":2}}]})", ""});
  auto manifest = starter_crates_manifest(settings_);
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(json_text(*manifest), R"({"crates":[{"id":"house","extra":{"b":1,"a":2}}]})");

  // Cut at 4 MiB, the JSON reader refuses it: not the offline text.
  std::string big = R"({"crates":[],"pad":")";
  // The opening takes 20 characters and the closing quote and brace 2, so the padding is
  // kManifestLimit - 21 long and the whole is one byte over. It is valid JSON until the cut takes
  // its last brace.
  big += std::string(kManifestLimit + 1 - big.size() - 2, 'x') + "\"}";
  ASSERT_EQ(big.size(), kManifestLimit + 1);
  server_.route("/crates/manifest.json", {200, big, ""});
  manifest = starter_crates_manifest(settings_);
  ASSERT_FALSE(manifest.ok());
  EXPECT_NE(manifest.error(), "Starter crates are unavailable offline");
  EXPECT_FALSE(manifest.error().empty());

  const std::string offline = "Starter crates are unavailable offline";
  server_.route("/crates/manifest.json", {404, "gone", ""});
  // A 404, an untrusted certificate and a refused connection all have to give this same text.
  EXPECT_EQ(starter_crates_manifest(settings_).error(), offline);
  StarterSettings untrusting = settings_;
  untrusting.trust = {};
  EXPECT_EQ(starter_crates_manifest(untrusting).error(), offline);
  StarterSettings nobody = settings_;
  nobody.release_base = "https://127.0.0.1:9/crates/";  // nothing listens there
  EXPECT_EQ(starter_crates_manifest(nobody).error(), offline);
}

TEST_F(ManifestTest, OnlyAnArchiveTheFetchedManifestListsUnderTheBase) {
  const std::string base = settings_.release_base;
  const std::string digest(64, 'a');
  const StarterZip listed{base + "house.zip", 100, digest};
  add_to_manifest("house", listed);
  const std::string invalid = "The starter crate manifest is invalid";
  // Each refused row departs from the listed crate in one respect. "plain http" drops the five
  // letters of "https" from the base and puts "http" in their place; the last row pairs a listed
  // archive with an id it isn't listed under.
  const struct {
    std::string label;
    std::string id;
    StarterZip zip;
    std::string text;
  } cases[] = {
      {"as listed", "house", listed, ""},
      {"base merely contained", "house", {"https://evil.example/?u=" + base + "house.zip", 100, digest}, invalid},
      {"upper-case extension", "house", {base + "house.ZIP", 100, digest}, invalid},
      {"dot-dot", "house", {base + "../house.zip", 100, digest}, invalid},
      {"query", "house", {base + "house.zip?x=.zip", 100, digest}, invalid},
      {"fragment", "house", {base + "house#.zip", 100, digest}, invalid},
      {"plain http", "house", {"http" + base.substr(5) + "house.zip", 100, digest}, invalid},
      {"63 digits", "house", {base + "house.zip", 100, std::string(63, 'a')}, invalid},
      {"65 digits", "house", {base + "house.zip", 100, std::string(65, 'a')}, invalid},
      {"another size", "house", {base + "house.zip", 101, digest}, invalid},
      {"another archive", "house", {base + "techno.zip", 100, digest}, invalid},
      {"a crate not listed", "techno", listed, invalid},
  };
  for (const auto& row : cases) {
    const Status checked = check_archive(row.id, row.zip, settings_);
    EXPECT_EQ(checked.ok() ? "" : checked.error(), row.text) << row.label;
  }
  // A refusal sends nothing and creates nothing.
  auto crate = download_starter_crate(app_, "house", "House", cases[1].zip, {}, settings_);
  // The archive used is the second row's, picked by index, so a row added above it would change
  // what is tested here.
  EXPECT_EQ(crate.error(), invalid);
  EXPECT_TRUE(app_.events().empty());
  // Not even the working folder exists, so the refusal comes before any folder is made.
  // expect_nothing_left would fail here, as it expects that folder.
  EXPECT_EQ(entries(root_), std::set<std::string>{});
  // The archive is the listed one, so the crate name alone is the reason for each refusal.
  for (const char* name : {"a/b", "", " ", "Live Crate", ".hidden"}) {
    EXPECT_FALSE(download_starter_crate(app_, "house", name, listed, {}, settings_).ok()) << name;
  }
  EXPECT_TRUE(app_.events().empty());
}

}  // namespace
}  // namespace corvalane::starter_crates::testing
