// The updater against a real HTTPS server on 127.0.0.1, trusting a test CA.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "support/temp_home.hpp"
#include "support/tls_test_server.hpp"
#include "updater/executable_install.hpp"
#include "updater/minisign_fixture.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"

namespace corvalane::updater {
namespace {

namespace fs = std::filesystem;
using testing::SigningKey;
using testing::TempHome;
using testing::TestCa;
using testing::TlsTestServer;

// The endpoint template from `SetUp` with its placeholders filled in. It contains the current
// version set there, so the two must change together.
constexpr char kCheckPath[] = "/api/corvalane/update/linux/x86_64/0.1.20";
constexpr char kPackagePath[] = "/packages/corvalane-0.1.21";
const std::string kOldExecutable = "#!/bin/sh\necho 0.1.20\n";

std::string package_bytes() {
  // The literal is split because 'E' is a hex digit and would otherwise be read as part of the
  // `\x7f` escape.
  std::string bytes =
      "\x7f"
      "ELF new executable ";
  // Adds byte values from 0 to 250 in a pattern that repeats every 251 bytes; i = 9 gives 279 %
  // 251 = 28. With the 20 bytes before it the package has 70020 bytes, including zero bytes, and
  // does not fit into one TLS record of at most 16384 bytes.
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  return bytes;
}

std::string answer_json(const std::string& version, const std::string& url, const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"Sync fixes","pub_date":"2026-12-01T00:00:00Z","url":")" + url +
         R"(","signature":")" + signature + R"("})";
}

// The order of entries is unspecified, which does not matter while callers compare with a single
// name.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

// Gives each test its own home folder, CA, HTTPS server, signing key and installed old executable.
// `settings_` ties them together: the endpoint points at the server, and the CA file and public
// key are the ones that its certificate and the packages are checked against. Tests set routes
// first, then call the updater.
class UpdaterLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_.write_pem(home_.path() / "ca.pem");
    fs::create_directories(app_dir());
    testing::write_file(executable(), kOldExecutable);
    settings_.endpoint = server_.url("/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}");
    settings_.public_key = key_.public_key_file();
    settings_.current_version = "0.1.20";
    settings_.trust.ca_file = home_.path() / "ca.pem";
  }

  fs::path app_dir() const { return home_.path() / "app"; }
  fs::path executable() const { return app_dir() / "corvalane"; }

  // The service offers `version`; the package route serves `served` bytes.
  void offer(const std::string& version, const std::string& served, const std::string& signature) {
    // The third route field is the redirect target, empty for a plain answer. Tests call this
    // repeatedly for the same paths and rely on the latest route being served.
    server_.route(kCheckPath, {200, answer_json(version, server_.url(kPackagePath), signature), ""});
    server_.route(kPackagePath, {200, served, ""});
  }

  void expect_executable_unchanged() {
    EXPECT_EQ(testing::read_file(executable()), kOldExecutable);
    // The listing must hold the executable alone, so a temporary file left beside it fails the
    // test as well.
    EXPECT_EQ(folder_entries(app_dir()), std::vector<std::string>{"corvalane"});
  }

  TempHome home_;
  TestCa ca_;
  // Built from `ca_`, which therefore has to be declared before it.
  TlsTestServer server_{ca_};
  SigningKey key_ = SigningKey::generate();
  UpdaterSettings settings_;
};

TEST_F(UpdaterLoopback, ChecksDownloadsAndInstallsASignedPackage) {
  const std::string package = package_bytes();
  offer("0.1.21", package, key_.signature_file(package));

  const auto offered = check_for_update(settings_);
  ASSERT_TRUE(offered.ok()) << offered.error();
  ASSERT_TRUE(offered->has_value());
  EXPECT_EQ((*offered)->version, "0.1.21");
  EXPECT_EQ((*offered)->notes, "Sync fixes");
  // The check alone must not fetch the package; only its own request has reached the server so
  // far.
  EXPECT_EQ(server_.requested(), std::vector<std::string>{kCheckPath});

  std::optional<std::int64_t> announced;
  std::size_t chunks_total = 0;
  int starts = 0;
  // The callbacks write to the locals above by reference, so those must live until the download
  // ends.
  net::DownloadProgress progress{.started =
                                     [&](std::optional<std::int64_t> length) {
                                       ++starts;
                                       announced = length;
                                     },
                                 .chunk = [&](std::size_t length) { chunks_total += length; }};
  const auto downloaded = download_update(settings_, **offered, progress);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error();
  EXPECT_EQ(*downloaded, package);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(announced, static_cast<std::int64_t>(package.size()));
  EXPECT_EQ(chunks_total, package.size());

  // Takes the key and signature again, because installing verifies the bytes itself and does not
  // rely on the download having done so.
  const Status installed = install_update(settings_.public_key, (*offered)->signature, *downloaded, executable());
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(testing::read_file(executable()), package);
  struct stat info {};
  ASSERT_EQ(::stat(executable().c_str(), &info), 0);
  // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the comparison
  // also shows that none of them is set.
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  EXPECT_EQ(folder_entries(app_dir()), std::vector<std::string>{"corvalane"});
}

TEST_F(UpdaterLoopback, TamperedPackageOrSignatureNeverReplacesTheExecutable) {
  const std::string package = package_bytes();
  const std::string signature = key_.signature_file(package);
  std::string flipped_package = package;
  flipped_package[flipped_package.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
  };
  const std::vector<Case> cases = {
      {"flipped package byte", flipped_package, signature},
      {"flipped signature byte", package, testing::flip_signature_byte(signature)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    offer("0.1.21", c.served, c.signature);
    const auto offered = check_for_update(settings_);
    ASSERT_TRUE(offered.ok() && offered->has_value());
    const auto downloaded = download_update(settings_, **offered);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error(), "signature verification failed");

    // Hands the refused bytes straight to the installer, past the failed download, to show that it
    // refuses them on its own.
    const Status installed = install_update(settings_.public_key, c.signature, c.served, executable());
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), "signature verification failed");
    expect_executable_unchanged();
  }
}

TEST_F(UpdaterLoopback, OffersNothingButNewerVersions) {
  const std::string package = package_bytes();
  // Each package is correctly signed, so the version alone decides. 0.0.99 is older than 0.1.20
  // because the middle number is compared before the last.
  for (const char* version : {"0.1.20", "0.1.19", "0.1.20-rc.1", "0.0.99"}) {
    SCOPED_TRACE(version);
    offer(version, package, key_.signature_file(package));
    const auto offered = check_for_update(settings_);
    ASSERT_TRUE(offered.ok()) << offered.error();
    EXPECT_FALSE(offered->has_value());
  }
  server_.route(kCheckPath, {204, "", ""});
  const auto none = check_for_update(settings_);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
  // No package path may appear here, since nothing was offered.
  for (const auto& path : server_.requested()) EXPECT_EQ(path, kCheckPath);
}

TEST_F(UpdaterLoopback, NeverFetchesOverPlainHttp) {
  const std::string package = package_bytes();
  const std::string signature = key_.signature_file(package);
  const std::string http_url = "http://127.0.0.1:1" + std::string(kPackagePath);

  server_.route(kCheckPath, {200, answer_json("0.1.21", http_url, signature), ""});
  const auto offered = check_for_update(settings_);
  ASSERT_FALSE(offered.ok());
  EXPECT_EQ(offered.error(), "the update address must use https");

  // Built by hand to get past the check above, so `download_update` has to refuse the plain http
  // address itself.
  const OfferedUpdate direct{
      .version = "0.1.21", .notes = {}, .pub_date = {}, .url = http_url, .signature = signature, .raw = {}};
  const auto downloaded = download_update(settings_, direct);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error(), "the update address must use https");

  // An https address that redirects to http is not followed.
  server_.route(kPackagePath, {302, "", "http://127.0.0.1:1/elsewhere"});
  const OfferedUpdate redirected{.version = "0.1.21",
                                 .notes = {},
                                 .pub_date = {},
                                 .url = server_.url(kPackagePath),
                                 .signature = signature,
                                 .raw = {}};
  const auto followed = download_update(settings_, redirected);
  ASSERT_FALSE(followed.ok());
  EXPECT_NE(followed.error().find("http"), std::string::npos) << followed.error();

  // One check and one package request, the latter from the redirect case. The hand-built http
  // offer adds no entry.
  EXPECT_EQ(server_.requested(), (std::vector<std::string>{kCheckPath, kPackagePath}));
  expect_executable_unchanged();
}

TEST_F(UpdaterLoopback, RefusesServersItCannotTrust) {
  const TestCa stranger;
  TlsTestServer unknown_ca(stranger);
  // This certificate comes from the trusted CA but names another host, while `unknown_ca` uses a
  // CA absent from `ca.pem`. One server tests the name check, the other the chain check.
  TlsTestServer wrong_name(ca_, "DNS:updates.example.invalid");
  for (TlsTestServer* server : {&unknown_ca, &wrong_name}) {
    server->route(kCheckPath, {204, "", ""});
    // Works on a copy, so only the endpoint differs and the fixture's trusted CA stays in force.
    UpdaterSettings settings = settings_;
    settings.endpoint = server->url("/api/corvalane/update/{{target}}/{{arch}}/{{current_version}}");
    const auto offered = check_for_update(settings);
    ASSERT_FALSE(offered.ok());
    EXPECT_NE(offered.error().find("certificate"), std::string::npos) << offered.error();
    // The TLS handshake has to fail before any HTTP request is sent, so the server sees no path at
    // all.
    EXPECT_TRUE(server->requested().empty());
  }
}

TEST_F(UpdaterLoopback, FailedChecksSayWhy) {
  struct Case {
    const char* name;
    testing::Route route;
    const char* error;
  };
  // The oversized body has 1024 * 1024 + 1 = 1048577 bytes, one more than 1 MiB. The truncated
  // JSON lacks only its closing brace.
  const std::vector<Case> cases = {
      {"server error", {500, "oops", ""}, "the update service answered with HTTP status 500"},
      {"oversized answer", {200, std::string(1024 * 1024 + 1, ' '), ""}, "is larger than 1 MiB"},
      {"truncated JSON", {200, R"({"version":"0.1.21")", ""}, "the update service's answer is not valid JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.route(kCheckPath, c.route);
    const auto offered = check_for_update(settings_);
    ASSERT_FALSE(offered.ok());
    EXPECT_NE(offered.error().find(c.error), std::string::npos) << offered.error();
  }
}

TEST_F(UpdaterLoopback, InstallFailuresLeaveNoTemporaryFile) {
  const std::string package = package_bytes();
  const std::string signature = key_.signature_file(package);
  // The signature is valid in both calls, so the failures come from the target path and not from
  // verification. The folder `gone` is never created.
  const Status missing_folder = install_update(settings_.public_key, signature, package, app_dir() / "gone" / "exe");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error(), "No such file or directory (os error 2)");

  fs::create_directory(app_dir() / "folder");
  const Status not_a_file = install_update(settings_.public_key, signature, package, app_dir() / "folder");
  ASSERT_FALSE(not_a_file.ok());
  EXPECT_EQ(not_a_file.error(), "the executable to replace is not a regular file");
  // Removed first because the check below expects the executable to be the only entry.
  // `fs::remove` throws on a folder that is not empty, so a temporary file left inside it would
  // also fail the test.
  fs::remove(app_dir() / "folder");
  expect_executable_unchanged();
}

}  // namespace
}  // namespace corvalane::updater
