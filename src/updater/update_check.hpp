// Asking the update service whether a newer version is out. The answer's form
// is described in README.md ("Update service answer").
#pragma once

#include <optional>
#include <string>

#include "common/json_text.hpp"
#include "common/result.hpp"
#include "common/semantic_version.hpp"
#include "net/https_get.hpp"
#include "updater/updater_settings.hpp"

namespace corvalane::updater {

struct OfferedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;        // of the package; always https
  std::string signature;  // base64 of the package's minisign signature file
  OrderedJson raw;        // the service's whole answer
};

// The endpoint with its placeholders filled in.
std::string update_check_url(const UpdaterSettings& settings);

// Reads the service's answer. No update (nullopt) for 204, and for an offered
// version that is not newer than `current`; an error for anything else that
// is not a 200 with a complete answer.
Result<std::optional<OfferedUpdate>> read_update_answer(const net::HttpsAnswer& answer, const SemanticVersion& current);

Result<std::optional<OfferedUpdate>> check_for_update(const UpdaterSettings& settings);

}  // namespace corvalane::updater
