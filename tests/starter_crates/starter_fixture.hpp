// A temporary HOME, a loopback HTTPS server trusted through a test CA, and
// zip archives that Python's zipfile makes at test time.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/json_text.hpp"
#include "common/sha256.hpp"
#include "starter_crates/starter_crates.hpp"
#include "support/process.hpp"
#include "support/recording_app.hpp"
#include "support/temp_home.hpp"
#include "support/tls_test_server.hpp"

namespace corvalane::starter_crates::testing {

namespace fs = std::filesystem;

class StarterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.write_pem(home_ / "ca.pem");
    fs::create_directories(root_);
    settings_.release_base = server_.url("/crates/");
    settings_.trust.ca_file = home_ / "ca.pem";
  }

  // Builds a zip with Python: `entries` is the body of a function that gets
  // an open zipfile.ZipFile `z`; `after` runs once it is closed, with its
  // path in `path` (the modules zipfile, os and struct are there).
  std::string make_zip(const std::string& name, const std::string& entries, const std::string& after = "") {
    const fs::path script = home_ / (name + ".py");
    const fs::path archive = home_ / (name + ".zip");
    corvalane::testing::write_file(script,
                                   "import zipfile, os, struct, sys\n"
                                   "def fill(z):\n" +
                                       indent(entries) +
                                       "    pass\n"
                                       "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                       "    fill(z)\n"
                                       "path = sys.argv[1]\n" +
                                       after + "\n");
    const auto made = corvalane::testing::run_process({"/usr/bin/python3", script.string(), archive.string()}, home_);
    EXPECT_EQ(made.status, 0) << made.err;
    return corvalane::testing::read_file(archive);
  }

  // Serves `bytes` as crates/<id>.zip and a manifest listing that one crate.
  StarterZip publish(const std::string& id, const std::string& bytes, std::vector<std::string> files = {}) {
    StarterZip zip{server_.url("/crates/" + id + ".zip"), bytes.size(), sha256_hex(bytes)};
    server_.route("/crates/" + id + ".zip", {200, bytes, ""});
    add_to_manifest(id, zip, std::move(files));
    return zip;
  }

  // Lists a crate with this archive in the served manifest, and has the
  // native side fetch it, as the page's menu would first.
  void add_to_manifest(const std::string& id, const StarterZip& zip, std::vector<std::string> files = {}) {
    OrderedJson tracks = OrderedJson::array();
    for (const auto& file : files) tracks.push_back({{"file", file}, {"bpm", 124}, {"key", "A minor"}});
    crates_.push_back({{"id", id},
                       {"name", "Starter · " + id},
                       {"description", "Test crate"},
                       {"zip", {{"url", zip.url}, {"size", zip.size}, {"sha256", zip.sha256}}},
                       {"tracks", tracks},
                       {"bpmRange", {120, 128}}});
    server_.route("/crates/manifest.json", {200, json_text(OrderedJson{{"crates", crates_}}), ""});
    auto fetched = starter_crates_manifest(settings_);
    ASSERT_TRUE(fetched.ok()) << fetched.error();
  }

  Result<std::string> download(const std::string& id, const std::string& name, const StarterZip& zip,
                               const std::vector<std::string>& order = {}) {
    return download_starter_crate(app_, id, name, zip, order, settings_);
  }

  static std::set<std::string> entries(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
  }
  // The library root holds nothing but the (empty) working folder.
  void expect_nothing_left() {
    EXPECT_EQ(entries(root_), (std::set<std::string>{".starter-downloads"}));
    EXPECT_EQ(entries(root_ / ".starter-downloads"), std::set<std::string>{});
  }

  corvalane::testing::TempHome temp_home_;
  fs::path home_ = temp_home_.path();
  fs::path root_ = temp_home_.library();
  corvalane::testing::TestCa ca_;
  corvalane::testing::TlsTestServer server_{ca_};
  StarterSettings settings_;
  corvalane::testing::RecordingApp app_;
  OrderedJson crates_ = OrderedJson::array();

 private:
  static std::string indent(const std::string& body) {
    std::string out;
    std::size_t start = 0;
    while (start < body.size()) {
      const auto end = body.find('\n', start);
      out += "    " + body.substr(start, end == std::string::npos ? std::string::npos : end - start) + "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
};

}  // namespace corvalane::starter_crates::testing
