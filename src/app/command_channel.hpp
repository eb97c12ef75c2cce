// One request from the page and its single answer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "common/sealed_memfd.hpp"

namespace corvalane {

// Raw bytes sent unchanged as the whole response body: in memory, or, for a
// large answer, already in a sealed memfd that reaches the page uncopied.
struct RawBytes {
  std::string bytes;
  SealedBytes sealed;  // when its fd is set, the answer is the memfd's content
};

struct Reply {
  enum class Kind { json, bytes, error };
  Kind kind = Kind::json;
  std::string body;    // JSON text, raw bytes or the error text
  SealedBytes sealed;  // raw bytes held in a sealed memfd instead of `body`

  static Reply json(std::string text) { return {Kind::json, std::move(text), {}}; }
  static Reply bytes(std::string raw) { return {Kind::bytes, std::move(raw), {}}; }
  static Reply bytes(SealedBytes sealed) { return {Kind::bytes, {}, std::move(sealed)}; }
  static Reply error(std::string text) { return {Kind::error, std::move(text), {}}; }
};

// Answers the page's promise exactly once. A responder dropped unanswered
// (a handler that forgot, or a job that died) still answers, with an error.
class Responder {
 public:
  using Sink = std::function<void(Reply)>;

  Responder() = default;
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      drop();
      sink_ = std::exchange(other.sink_, nullptr);
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder() { drop(); }

  void answer(Reply reply) {
    if (auto sink = std::exchange(sink_, nullptr)) sink(std::move(reply));
  }
  bool answered() const { return !sink_; }

 private:
  void drop() { answer(Reply::error("The command ended without an answer")); }

  Sink sink_;
};

}  // namespace corvalane
