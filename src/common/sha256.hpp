// SHA-256 digests as lowercase hexadecimal text.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvalane {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

// A digest fed piece by piece, for data too large to hold at once.
class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  ~Sha256();

  void update(std::string_view bytes);
  // The digest of everything fed so far; the object is spent afterwards.
  [[nodiscard]] std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvalane
