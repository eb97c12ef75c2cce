/*
 * Downloads the whole package into memory, then checks status and signature in that order before
 * the bytes are handed out.
 */
#include "updater/update_download.hpp"

#include "updater/minisign.hpp"

namespace corvalane::updater {
namespace {

// Far above the executable's size, low enough to refuse a runaway answer.
constexpr std::size_t kMaxPackageBytes = std::size_t{512} * 1024 * 1024;
constexpr long kOk = 200;

}  // namespace

Result<std::string> download_update(const UpdaterSettings& settings, const OfferedUpdate& update,
                                    const net::DownloadProgress& progress) {
  // Tested again because an OfferedUpdate is a plain struct that can be filled without
  // read_update_answer.
  if (!net::is_https_url(update.url)) return Error{"the update address must use https"};
  const net::HttpsRequest request{
      .url = update.url, .max_bytes = kMaxPackageBytes, .progress = progress, .headers = {}};
  auto answer = net::https_get(request, settings.trust);
  if (!answer) return std::move(answer).take_error();
  // Comes before the signature check, so an error page is reported by its status and not as a bad
  // signature.
  if (answer->status != kOk) {
    return Error{"the update package could not be downloaded: HTTP status " + std::to_string(answer->status)};
  }
  if (auto verified = verify_signature(settings.public_key, answer->body, update.signature); !verified) {
    return std::move(verified).take_error();
  }
  return std::move(answer->body);
}

}  // namespace corvalane::updater
