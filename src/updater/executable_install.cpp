/*
 * Puts a package in the executable's place once its signature verifies, going from checks that
 * write nothing, through the atomic replacement, to a folder sync that makes the rename survive a
 * power loss.
 */
#include "updater/executable_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "updater/minisign.hpp"

namespace corvalane::updater {
namespace {

constexpr mode_t kExecutableMode = 0755;

Status sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return system_error(errno);
  return {};
}

}  // namespace

Status install_update(std::string_view public_key, std::string_view signature, std::string_view package,
                      const std::filesystem::path& executable) {
  // verify_signature takes the data before the signature, the reverse of this function's order;
  // all are string views, so a swap compiles.
  if (auto verified = verify_signature(public_key, package, signature); !verified) return verified;

  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return system_error(errno);
  if (!S_ISREG(current.st_mode)) return Error{"the executable to replace is not a regular file"};

  // The ".tmp" sibling shares the folder, so the rename stays on one file system.
  if (auto replaced = replace_file(executable, package, kExecutableMode); !replaced) return replaced;
  const auto folder = executable.parent_path();
  // A bare name such as "app" has an empty parent, which open() refuses.
  return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace corvalane::updater
