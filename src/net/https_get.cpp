/*
 * Runs a GET in two ways on the same TLS and redirect settings: https_get gathers the body in
 * memory up to a limit, https_stream passes it to a sink as it arrives. curl calls back into
 * functions here, which find the call's state through a pointer to a Transfer or Stream on the
 * stack of the running call. A callback can only tell curl to break off, so it leaves the reason
 * in that state, and the caller looks there before it trusts curl's result code. Each call has its
 * own easy handle and blocks until its transfer ends.
 */
#include "net/https_get.hpp"

#include <curl/curl.h>
#include <signal.h>

#include <memory>
#include <mutex>

namespace corvalane::net {
namespace {

constexpr long kConnectTimeoutS = 30;
// A transfer slower than 1 KiB/s for a minute is taken as stalled.
constexpr long kStallBytesPerSecond = 1024;
constexpr long kStallSeconds = 60;
constexpr long kMaxRedirects = 5;

struct Transfer {
  const HttpsRequest* request = nullptr;
  CURL* handle = nullptr;
  std::string body;
  bool too_large = false;
  bool started = false;
  bool reporting = false;  // progress is told only about a successful answer's body
};

// Called for each piece of the body and once more after the transfer, since an empty body may
// never reach on_data; `started` lets only the first call act. The status is known by then because
// headers come before the body. A 404's body is still gathered, but no progress is told.
void announce_start(Transfer& transfer) {
  if (transfer.started) return;
  transfer.started = true;
  long status = 0;
  curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &status);
  transfer.reporting = status >= 200 && status < 300;
  if (!transfer.reporting || !transfer.request->progress.started) return;
  curl_off_t length = -1;
  if (curl_easy_getinfo(transfer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
  // A length of 0 is a real answer and is passed on; curl's -1 for an unknown length becomes
  // nullopt.
  transfer.request->progress.started(length >= 0 ? std::optional<std::int64_t>(length) : std::nullopt);
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before the append, so the body never grows past max_bytes, even when the server
  // announced no length.
  if (transfer.body.size() + length > transfer.request->max_bytes) {
    transfer.too_large = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  announce_start(transfer);
  transfer.body.append(data, length);
  if (transfer.reporting && transfer.request->progress.chunk) transfer.request->progress.chunk(length);
  return length;
}

void global_init() {
  static std::once_flag once;
  // Threads making their first requests together must not both initialise curl; the later one
  // waits here until the first is done.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = std::size_t{1024} * 1024;
  // Only whole multiples are shortened: 8388608 becomes "8 MiB", 1500000 stays "1500000 bytes".
  return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string(bytes) + " bytes";
}

// A peer that hangs up mid-write must not end the process with SIGPIPE. The
// signal goes to the writing thread, so blocking it here for the transfer
// (and dropping one left pending) keeps it away without touching the
// process-wide handler.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    // The thread had SIGPIPE blocked already, so its mask stays as it is and a pending signal is
    // left to it.
    if (sigismember(&previous_, SIGPIPE) == 1) return;
    const timespec no_wait{};
    // The pending signal is taken while still blocked; restoring the mask first would deliver it.
    // The zero timeout makes the call return at once when none is pending.
    while (sigtimedwait(&pipe_, nullptr, &no_wait) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
};

// What every request shares: https only, also after a redirect (at most
// five), a verified certificate, and curl's own text in `error_text`.
void set_verified_https(CURL* curl, const std::string& url, const TlsTrust& trust, char* error_text) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (!trust.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, trust.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // worker threads: no SIGALRM for DNS timeouts
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Corvalane/" CORVALANE_VERSION);
  // curl keeps this pointer and may write up to CURL_ERROR_SIZE bytes, so the buffer has to last
  // as long as the transfer.
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
}

// `end` stays complete unless a callback or the loop in run_stream breaks the transfer off; it
// says nothing about curl's own errors.
struct Stream {
  const HttpsStream* request = nullptr;
  StreamEnd end = StreamEnd::complete;
};

std::size_t on_stream_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& stream = *static_cast<Stream*>(user);
  const std::size_t length = size * count;
  // Asked before the sink, so a piece that arrives after a cancel is not handed on.
  if (stream.request->stop && stream.request->stop()) {
    stream.end = StreamEnd::stopped;
    return 0;
  }
  if (!stream.request->sink(std::string_view(data, length))) {
    // Returning 0 makes curl fail with CURLE_WRITE_ERROR; `end` is what marks this as the sink's
    // wish.
    stream.end = StreamEnd::cut;
    return 0;
  }
  return length;
}

// Called by curl while the transfer runs; the loop in run_stream asks too.
int on_stream_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& stream = *static_cast<Stream*>(user);
  if (!stream.request->stop || !stream.request->stop()) return 0;
  stream.end = StreamEnd::stopped;
  return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

// Runs the transfer, waking at least every 100 ms to ask `stop`: left to
// itself curl looks at an idle transfer only once a second.
CURLcode run_stream(CURL* curl, Stream& stream) {
  constexpr int kStopCheckMs = 100;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  CURLcode code = CURLE_OK;
  for (int running = 1; running != 0;) {
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
    // Tested before `stop`, so this loop does not turn a transfer that has just finished into a
    // stopped one.
    if (running == 0) break;
    if (stream.request->stop && stream.request->stop()) {
      stream.end = StreamEnd::stopped;
      break;
    }
    // Returns early when the socket has something to do; the 100 ms are only the longest wait.
    if (curl_multi_poll(multi.get(), nullptr, 0, kStopCheckMs, nullptr) != CURLM_OK) {
      code = CURLE_RECV_ERROR;
      break;
    }
  }
  int queued = 0;
  // curl_multi_perform reports on the multi handle alone; the transfer's own result, such as a
  // failed connection, comes only through this queue. After a stop in the loop above there may be
  // no message, and `code` stays CURLE_OK.
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == curl) code = message->data.result;
  }
  // The easy handle has to leave the multi handle before either is cleaned up: the multi goes when
  // this function returns, the easy one later in https_stream.
  curl_multi_remove_handle(multi.get(), curl);
  return code;
}

}  // namespace

Result<StreamEnd> https_stream(const HttpsStream& request, const TlsTrust& trust) {
  if (!is_https_url(request.url)) return Error{"the address must use https"};
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return Error{"the HTTPS client could not start"};
  CURL* curl = handle.get();
  char error_text[CURL_ERROR_SIZE] = {};
  Stream stream;
  stream.request = &request;

  set_verified_https(curl, request.url, trust, error_text);
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);  // an error status fails, with curl's text
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // Not one byte for the whole stall time ends the transfer.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_stream_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &stream);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_stream_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &stream);
  // curl calls the progress function only with this switched off.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

  CURLcode code = CURLE_OK;
  {
    // The block ends with the transfer, so the thread's signal mask is back before the result is
    // looked at.
    const SigpipeBlock quiet;
    code = run_stream(curl, stream);
  }
  // Comes before the test of `code`: a callback that ends the transfer makes curl report an error
  // too, and that is no failure here.
  if (stream.end != StreamEnd::complete) return stream.end;
  // The buffer can be empty, as when run_stream set the code itself; curl's general text for the
  // code then stands in.
  if (code != CURLE_OK) return Error{error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code)};
  return StreamEnd::complete;
}

bool is_https_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
  }
  return true;
}

Result<HttpsAnswer> https_get(const HttpsRequest& request, const TlsTrust& trust) {
  if (!is_https_url(request.url)) return Error{"the address must use https"};
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return Error{"the HTTPS client could not start"};
  CURL* curl = handle.get();
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const auto& header : request.headers) {
    // On failure curl leaves the old list alone, and `headers` still frees it. On success the
    // result is the head of the same list, so `headers` must let go before the reset, which would
    // otherwise free the nodes just extended.
    curl_slist* longer = curl_slist_append(headers.get(), header.c_str());
    if (longer == nullptr) return Error{"the HTTPS client could not start"};
    (void)headers.release();
    headers.reset(longer);
  }

  Transfer transfer;
  transfer.request = &request;
  transfer.handle = curl;
  char error_text[CURL_ERROR_SIZE] = {};

  set_verified_https(curl, request.url, trust, error_text);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  if (request.total_timeout.count() > 0) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  }
  // Lets curl refuse an announced length above the limit before the body is read; on_data covers
  // answers without one.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);

  CURLcode code = CURLE_OK;
  {
    const SigpipeBlock quiet;
    code = curl_easy_perform(curl);
  }
  // The limit shows in two ways, through on_data or through curl's own check, and both give the
  // same message. It is tested first because on_data's refusal also reaches `code` as a plain
  // write error.
  if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error{"the answer from " + request.url + " is larger than " + size_text(request.max_bytes)};
  }
  if (code != CURLE_OK) return Error{error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code)};
  // Has an effect only if no piece of the body came; otherwise on_data has already announced the
  // start.
  announce_start(transfer);

  HttpsAnswer answer;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

}  // namespace corvalane::net
