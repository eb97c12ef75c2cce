/*
 * Looks for an entry whose name begins with renderD; a directory that is missing or cannot be read
 * counts as having none.
 */
#include "shell/rendering.hpp"

#include <system_error>

namespace corvalane::shell {

bool draws_without_gpu(const std::filesystem::path& dri_dir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

}  // namespace corvalane::shell
