/*
 * Fetches the crate manifest, keeps the last one that parsed in a process-wide holder behind a
 * mutex, and checks archive descriptions from the page against it. The Reader at the end builds
 * such a description from JSON; check_archive then compares it with the held copy, fetching a
 * manifest first when none is held for the same base.
 */
#include "starter_crates/manifest.hpp"

#include <mutex>
#include <optional>

namespace corvalane::starter_crates {
namespace {

const Error kInvalid{"The starter crate manifest is invalid"};

// The manifest fetched last, with the base it came from.
struct HeldManifest {
  std::mutex lock;
  std::string base;
  std::optional<OrderedJson> manifest;
};

HeldManifest& held() {
  static HeldManifest value;
  return value;
}

// The prefix match is plain text, so the base must end in "/" to stop at a folder boundary, and
// "x/../../y.zip" would pass it yet resolve outside the base.
bool address_is_acceptable(const std::string& url, const std::string& base) {
  if (!net::is_https_url(base) || url.size() < base.size() || url.compare(0, base.size(), base) != 0) return false;
  if (!url.ends_with(".zip")) return false;
  const std::string_view rest = std::string_view(url).substr(base.size());
  return rest.find("..") == std::string_view::npos && rest.find('?') == std::string_view::npos &&
         rest.find('#') == std::string_view::npos;
}

// The first entry with this id and a zip decides; later duplicates are not consulted. An absent
// field reads as null, which equals no string or number.
bool manifest_lists(const OrderedJson& manifest, const std::string& id, const StarterZip& zip) {
  if (!manifest.is_object() || !manifest.contains("crates") || !manifest["crates"].is_array()) return false;
  for (const auto& crate : manifest["crates"]) {
    if (!crate.is_object() || !crate.contains("id") || crate["id"] != id || !crate.contains("zip")) continue;
    const auto& listed = crate["zip"];
    return listed.is_object() && listed.value("url", OrderedJson()) == zip.url &&
           listed.value("size", OrderedJson()) == zip.size && listed.value("sha256", OrderedJson()) == zip.sha256;
  }
  return false;
}

}  // namespace

Result<OrderedJson> starter_crates_manifest(const StarterSettings& settings) {
  std::string body;
  net::HttpsStream request;
  request.url = settings.release_base + "manifest.json";
  request.connect_timeout = settings.connect_timeout;
  request.stall = settings.stall;
  request.sink = [&body](std::string_view piece) {
    // The body never exceeds the limit, so the subtraction cannot wrap: with 4,194,000 of
    // 4,194,304 bytes held, a 1,000-byte piece adds 304.
    body.append(piece.substr(0, kManifestLimit - body.size()));
    return body.size() < kManifestLimit;  // cut at the limit: the parser then refuses it
  };
  auto fetched = net::https_stream(request, settings.trust);
  if (!fetched) return Error{"Starter crates are unavailable offline"};
  auto manifest = parse_json_strict(body);
  if (!manifest) return manifest;
  // Taken only after the request and the parsing, so a slow server holds up no check and a failure
  // keeps the previous copy.
  std::lock_guard guard(held().lock);
  held().base = settings.release_base;
  held().manifest = *manifest;
  return manifest;
}

Status check_archive(const std::string& id, const StarterZip& zip, const StarterSettings& settings) {
  if (!address_is_acceptable(zip.url, settings.release_base) || zip.sha256.size() != 64) return kInvalid;
  {
    // This block must release the lock before the fetch below, which takes the same non-recursive
    // mutex and would deadlock.
    std::lock_guard guard(held().lock);
    if (held().manifest && held().base == settings.release_base) {
      return manifest_lists(*held().manifest, id, zip) ? Status{} : kInvalid;
    }
  }
  auto manifest = starter_crates_manifest(settings);
  if (!manifest) return std::move(manifest).take_error();
  return manifest_lists(*manifest, id, zip) ? Status{} : kInvalid;
}

}  // namespace corvalane::starter_crates

namespace corvalane::args {

Result<starter_crates::StarterZip> Reader<starter_crates::StarterZip>::read(const Json& value) {
  auto fields = RecordFields::open(value, "StarterZip");
  if (!fields) return std::move(fields).take_error();
  auto url = fields->required<std::string>("url");
  if (!url) return std::move(url).take_error();
  auto size = fields->required<std::uint64_t>("size");
  if (!size) return std::move(size).take_error();
  auto sha256 = fields->required<std::string>("sha256");
  if (!sha256) return std::move(sha256).take_error();
  return starter_crates::StarterZip{std::move(*url), *size, std::move(*sha256)};
}

}  // namespace corvalane::args
