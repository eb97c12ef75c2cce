// A raw answer crosses from the shell to the web process as a sealed memfd.
// The seals are what make mapping it safe: a mapped file that shrinks turns
// reads past its new end into SIGBUS, and one that changes would change the
// bytes under the page's ArrayBuffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "common/unique_fd.hpp"

namespace corvalane {

// A new, empty memfd that can be sealed. The caller owns the descriptor.
[[nodiscard]] Result<int> new_answer_memfd();
// Seals a memfd against shrinking, growing, writing and further sealing; it
// must have no writable mapping left.
[[nodiscard]] Status seal_memfd(int fd);

// A new memfd holding exactly `bytes`, sealed against shrinking, growing,
// writing and further sealing. The caller owns and closes the descriptor.
// `name` is what the process's mappings show for it.
[[nodiscard]] Result<int> sealed_memfd(std::string_view bytes, const char* name = "corvalane-answer");

// A whole regular file copied by the kernel into a sealed memfd, so a large
// answer reaches the page without passing through this process's memory.
struct SealedBytes {
  std::shared_ptr<UniqueFd> fd;
  std::size_t size = 0;
};
[[nodiscard]] Result<SealedBytes> sealed_copy_of_file(const std::filesystem::path& path);

// The content, read through a mapping (for the roads that need it in memory).
[[nodiscard]] std::string sealed_content(const SealedBytes& sealed);

// Checks that `fd` is such a memfd and holds exactly `length` bytes.
[[nodiscard]] Status check_sealed_memfd(int fd, std::uint64_t length);

}  // namespace corvalane
