/*
 * Asks the update service for a newer version and turns its answer into an offer, no offer or an
 * error. check_for_update parses the running version first, so a bad one fails before any request,
 * then fills in the endpoint, fetches it and hands the answer to read_update_answer. That function
 * makes no request of its own. It reads and checks the fields before it fills the OfferedUpdate,
 * so a caller never gets a partly read offer.
 */
#include "updater/update_check.hpp"

namespace corvalane::updater {
namespace {

constexpr std::size_t kMaxAnswerBytes = std::size_t{1024} * 1024;
constexpr std::chrono::seconds kCheckTimeout{60};
constexpr long kNoContent = 204;
constexpr long kOk = 200;

void replace_all(std::string& text, std::string_view placeholder, std::string_view value) {
  // The search goes on after the inserted value, so a value that contains its own placeholder
  // can't loop forever.
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

Result<std::string> required_text(const OrderedJson& answer, const char* key) {
  const auto it = answer.find(key);
  // The type test comes before get_ref, which throws on a value that isn't a string.
  if (it == answer.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return Error{std::string("the update service's answer has no text `") + key + "`"};
  }
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_text(const OrderedJson& answer, const char* key) {
  const auto it = answer.find(key);
  // A missing key and an explicit null both mean no value; an empty string is kept as a value.
  if (it == answer.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) return Error{std::string("the update service's answer has a `") + key + "` that is not text"};
  return std::optional<std::string>(it->get<std::string>());
}

}  // namespace

std::string update_check_url(const UpdaterSettings& settings) {
  std::string url = settings.endpoint;
  replace_all(url, "{{target}}", settings.target);
  replace_all(url, "{{arch}}", settings.arch);
  replace_all(url, "{{current_version}}", settings.current_version);
  return url;
}

Result<std::optional<OfferedUpdate>> read_update_answer(const net::HttpsAnswer& answer,
                                                        const SemanticVersion& current) {
  // 204 carries no body, so it is settled before the JSON parse.
  if (answer.status == kNoContent) return std::optional<OfferedUpdate>{};
  if (answer.status != kOk) {
    return Error{"the update service answered with HTTP status " + std::to_string(answer.status)};
  }
  auto parsed = parse_json_strict(answer.body);
  if (!parsed) return Error{"the update service's answer is not valid JSON: " + parsed.error()};
  if (!parsed->is_object()) return Error{"the update service's answer is not a JSON object"};

  OfferedUpdate update;
  auto version = required_text(*parsed, "version");
  if (!version) return std::move(version).take_error();
  auto url = required_text(*parsed, "url");
  if (!url) return std::move(url).take_error();
  auto signature = required_text(*parsed, "signature");
  if (!signature) return std::move(signature).take_error();
  auto notes = optional_text(*parsed, "notes");
  if (!notes) return std::move(notes).take_error();
  auto pub_date = optional_text(*parsed, "pub_date");
  if (!pub_date) return std::move(pub_date).take_error();

  // With 1.4.0 running, 1.4.0 and 1.3.9 end as no update and 1.5.0 goes on. Text that doesn't
  // parse is an error, not a silent "no update".
  const auto offered = parse_semantic_version(*version);
  if (!offered) return Error{"the update service offered an invalid version: \"" + *version + "\""};
  // Never a downgrade, and never the running version again.
  if (compare(*offered, current) <= 0) return std::optional<OfferedUpdate>{};
  // Tested after the version, so an address that isn't https is an error only for a version that
  // would be offered.
  if (!net::is_https_url(*url)) return Error{"the update address must use https"};

  update.version = std::move(*version);
  update.url = std::move(*url);
  update.signature = std::move(*signature);
  update.notes = std::move(*notes);
  update.pub_date = std::move(*pub_date);
  // The fields above are copies, so moving the whole document here leaves them intact.
  update.raw = std::move(*parsed);
  return std::optional<OfferedUpdate>(std::move(update));
}

Result<std::optional<OfferedUpdate>> check_for_update(const UpdaterSettings& settings) {
  const auto current = parse_semantic_version(settings.current_version);
  if (!current) return Error{"the running version does not parse: \"" + settings.current_version + "\""};
  const net::HttpsRequest request{.url = update_check_url(settings),
                                  .max_bytes = kMaxAnswerBytes,
                                  .total_timeout = kCheckTimeout,
                                  .progress = {},
                                  .headers = {}};
  auto answer = net::https_get(request, settings.trust);
  if (!answer) return std::move(answer).take_error();
  return read_update_answer(*answer, *current);
}

}  // namespace corvalane::updater
