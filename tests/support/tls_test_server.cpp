/*
 * Runs a small HTTPS server on loopback with certificates created in memory. A TestCa signs its
 * own certificate once, then issues the one the server presents, and a client can trust it through
 * the PEM file. The server's constructor binds and listens before it starts one thread, which
 * accepts, answers and closes connections in turn. Callers share the route table and the request
 * log with that thread under lock_, so routes may change while it runs, and stopping_ tells it to
 * end.
 */
#include "support/tls_test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace corvalane::testing {
namespace {

constexpr long kValidSeconds = 24L * 3600;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

KeyPtr new_key() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  check(key != nullptr, "key generation");
  return key;
}

// The context names both certificates because "hash" is computed from the subject's public key and
// "keyid:always" is taken from the issuer's key identifier. Both must be in place before the call.
// X509_add_ext stores a copy, so the extension is freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A null issuer makes a self-signed CA: the subject name doubles as the issuer name, and
// issuer_key must then belong to the same pair as key. With an issuer, the result is a server
// certificate that cannot sign others.
CertPtr new_cert(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  CertPtr cert(X509_new(), X509_free);
  X509_set_version(cert.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago, so a clock that runs slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
  }
  check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signing");
  return cert;
}

}  // namespace

// key_ is declared before cert_ and so exists by the time the certificate is signed with it.
TestCa::TestCa() : key_(new_key()), cert_(new_cert("Corvalane test CA", key_.get(), nullptr, key_.get(), 1)) {}

std::pair<CertPtr, KeyPtr> TestCa::issue(const std::string& names) const {
  // Shared by all TestCa objects and atomic, so issued serials stay distinct across threads; they
  // start at 100, clear of the CA's own 1.
  static std::atomic<long> serial{100};
  KeyPtr key = new_key();
  CertPtr cert = new_cert("Corvalane test server", key.get(), cert_.get(), key_.get(), serial++);
  add_extension(cert.get(), cert_.get(), NID_subject_alt_name, names.c_str());
  // The signature covers the extensions, so adding the names after new_cert signed makes a second
  // signing necessary.
  check(X509_sign(cert.get(), key_.get(), EVP_sha256()) > 0, "signing");
  return {std::move(cert), std::move(key)};
}

void TestCa::write_pem(const std::filesystem::path& path) const {
  FILE* file = std::fopen(path.c_str(), "w");
  check(file != nullptr, "CA file");
  PEM_write_X509(file, cert_.get());
  std::fclose(file);
}

TlsTestServer::TlsTestServer(const TestCa& ca, const std::string& names)
    : context_(SSL_CTX_new(TLS_server_method()), SSL_CTX_free) {
  check(context_ != nullptr, "server context");
  // The context takes its own references to both, so they may be released when the constructor
  // returns.
  auto [cert, key] = ca.issue(names);
  check(SSL_CTX_use_certificate(context_.get(), cert.get()) == 1, "server certificate");
  check(SSL_CTX_use_PrivateKey(context_.get(), key.get()) == 1, "server key");

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port, which getsockname reads back below for url().
  address.sin_port = 0;
  check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  check(::listen(listener_, 8) == 0, "listen");
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, since serve() uses the context and the listener at once. Clients can connect
  // even before it runs, because the socket is already listening.
  thread_ = std::thread([this] { serve(); });
}

TlsTestServer::~TlsTestServer() {
  // The flag is set before the shutdown so that the woken loop sees it and ends. The listener is
  // closed only after the join, while no thread can still be using its descriptor.
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
  thread_.join();
  ::close(listener_);
}

void TlsTestServer::route(const std::string& path, Route answer) {
  std::lock_guard guard(lock_);
  // Replaces an earlier answer for the same path; requests already being answered keep their copy.
  routes_[path] = std::move(answer);
}

std::string TlsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> TlsTestServer::requested() const {
  std::lock_guard guard(lock_);
  return requested_;
}

void TlsTestServer::serve() {
  // A client that hangs up on the handshake must not end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Blocks the signal in this thread alone; a write to a closed connection then fails with an
  // error instead.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void TlsTestServer::answer(int client) {
  // A client that stalls must not hold the server forever.
  timeval limit{.tv_sec = 10, .tv_usec = 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::unique_ptr<SSL, void (*)(SSL*)> tls(SSL_new(context_.get()), SSL_free);
  SSL_set_fd(tls.get(), client);
  if (SSL_accept(tls.get()) != 1) {
    ERR_clear_error();  // the client refused the certificate, as some tests want
    return;
  }
  std::string request;
  char buffer[4096];
  // Reads up to the blank line that ends the head; a request body is not waited for. A client that
  // closes or times out earlier gets no answer and is not recorded.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int got = SSL_read(tls.get(), buffer, sizeof buffer);
    if (got <= 0) return;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  const auto first_space = request.find(' ');
  const auto second_space = request.find(' ', first_space + 1);
  // For "GET /a.json HTTP/1.1" the spaces are at 3 and 11, so this takes 7 characters from 4:
  // "/a.json". A query string stays part of the path.
  const std::string path = request.substr(first_space + 1, second_space - first_space - 1);

  Route route{404, "not found", ""};
  {
    std::lock_guard guard(lock_);
    requested_.push_back(path);
    // The route is copied so that the lock is not held during the slow writes.
    if (auto it = routes_.find(path); it != routes_.end()) route = it->second;
  }
  std::string response = "HTTP/1.1 " + std::to_string(route.status) + " Test\r\nConnection: close\r\n";
  // HTTP forbids Content-Length on a 204 response.
  if (route.status != 204) response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
  if (!route.location.empty()) response += "Location: " + route.location + "\r\n";
  if (route.stall) {
    response += "\r\n";
    (void)SSL_write(tls.get(), response.data(), static_cast<int>(response.size()));
    // Nothing more until the client goes (or the server stops).
    while (!stopping_) {
      pollfd peer{client, POLLIN, 0};
      // A timeout returns 0 and leads back to the stopping_ check, so the destructor waits about
      // 100 ms at most here. Data, a hang-up or an error ends the stall.
      if (::poll(&peer, 1, 100) != 0) break;
    }
    return;
  }
  response += "\r\n" + route.body;
  for (std::size_t sent = 0; sent < response.size();) {
    const int put = SSL_write(tls.get(), response.data() + sent, static_cast<int>(response.size() - sent));
    if (put <= 0) return;
    sent += static_cast<std::size_t>(put);
  }
  SSL_shutdown(tls.get());
}

}  // namespace corvalane::testing
