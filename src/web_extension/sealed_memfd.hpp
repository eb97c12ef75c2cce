// A raw answer crosses from the shell to the web process as a sealed memfd.
// The seals are what make mapping it safe: a mapped file that shrinks turns
// reads past its new end into SIGBUS, and one that changes would change the
// bytes under the page's ArrayBuffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.hpp"

namespace corvalane {

// A new memfd holding exactly `bytes`, sealed against shrinking, growing,
// writing and further sealing. The caller owns and closes the descriptor.
[[nodiscard]] Result<int> sealed_memfd(std::string_view bytes);

// Checks that `fd` is such a memfd and holds exactly `length` bytes.
[[nodiscard]] Status check_sealed_memfd(int fd, std::uint64_t length);

}  // namespace corvalane
