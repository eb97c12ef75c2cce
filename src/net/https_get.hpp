// One HTTPS GET over libcurl with verified TLS, shared by the updater and the
// online search. Plain HTTP is never spoken, not even after a redirect.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace corvalane::net {

struct TlsTrust {
  // Empty: the system's CA store. Only tests fill it, with their own CA; the
  // application has no way to set it.
  std::filesystem::path ca_file;
};

struct DownloadProgress {
  // Once, before the first chunk (also for an empty body); the length when
  // the server sent one.
  std::function<void(std::optional<std::int64_t> content_length)> started;
  std::function<void(std::size_t chunk_length)> chunk;
};

struct HttpsRequest {
  std::string url;
  std::size_t max_bytes = 0;                   // a longer answer fails the request
  std::chrono::milliseconds total_timeout{0};  // 0: none (downloads rely on the stall limit)
  DownloadProgress progress;                   // optional
  std::vector<std::string> headers;            // "Name: value"; a User-Agent here replaces ours
};

struct HttpsAnswer {
  long status = 0;
  std::string body;
};

// A GET whose body goes to `sink` piece by piece as it arrives, for answers
// too large to hold (a starter crate's archive).
struct HttpsStream {
  std::string url;
  // Each piece of the body in order; false ends the transfer there.
  std::function<bool(std::string_view piece)> sink;
  // Asked before each piece and at least every 100 ms while none arrives;
  // true ends the transfer at once (a user's cancel during a stall).
  std::function<bool()> stop;
  std::chrono::milliseconds connect_timeout{20000};
  std::chrono::seconds stall{60};  // this long without one byte ends it
};

enum class StreamEnd {
  complete,  // the whole body went to the sink
  cut,       // the sink asked to end
  stopped,   // `stop` asked to end
};

// Fails with curl's own text, also for an error status ("The requested URL
// returned error: 404").
Result<StreamEnd> https_stream(const HttpsStream& request, const TlsTrust& trust);

// True when `url` starts with "https://" in any letter case.
bool is_https_url(std::string_view url);

// Fails with curl's own error text for transport failures (TLS, DNS,
// refused connection, timeouts); any HTTP status is an answer.
Result<HttpsAnswer> https_get(const HttpsRequest& request, const TlsTrust& trust);

}  // namespace corvalane::net
