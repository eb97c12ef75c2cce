// A loopback HTTPS server for the updater's tests, and the certificates it
// needs, all made at test time with OpenSSL.
#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvalane::testing {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// A certificate authority and server certificates it issues.
class TestCa {
 public:
  TestCa();
  // A server certificate for `names` (subjectAltName text, e.g.
  // "IP:127.0.0.1,DNS:localhost") with its key.
  std::pair<CertPtr, KeyPtr> issue(const std::string& names) const;
  // The CA certificate as a PEM file, for the client to trust.
  void write_pem(const std::filesystem::path& path) const;

 private:
  KeyPtr key_;
  CertPtr cert_;
};

struct Route {
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  // Sends the head (with the body's length) and then nothing until the
  // client hangs up: a stalled server.
  bool stall = false;
};

// Serves fixed routes on 127.0.0.1 from one thread, one connection at a time,
// and records each requested path.
class TlsTestServer {
 public:
  TlsTestServer(const TestCa& ca, const std::string& names = "IP:127.0.0.1,DNS:localhost");
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;
  ~TlsTestServer();

  void route(const std::string& path, Route answer);
  std::string url(const std::string& path) const;
  std::vector<std::string> requested() const;
  // The base address with a trailing "/": "https://127.0.0.1:PORT/".
  std::string base() const { return url("/"); }

 private:
  void serve();
  void answer(int client);

  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex lock_;
  std::map<std::string, Route> routes_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace corvalane::testing
