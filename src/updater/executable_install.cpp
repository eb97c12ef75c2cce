#include "updater/executable_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/atomic_file.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "updater/minisign.hpp"

namespace corvalane::updater {
namespace {

constexpr mode_t kExecutableMode = 0755;

// Removes the temporary file unless the rename took it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void renamed() { path_.clear(); }

 private:
  std::string path_;
};

Status sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) return system_error(errno);
  return {};
}

}  // namespace

Result<std::filesystem::path> running_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length < 0) return system_error(errno);
  if (static_cast<std::size_t>(length) >= sizeof buffer) return system_error(ENAMETOOLONG);
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
}

Status install_update(std::string_view public_key, std::string_view signature, std::string_view package,
                      const std::filesystem::path& executable) {
  if (auto verified = verify_signature(public_key, package, signature); !verified) return verified;

  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return system_error(errno);
  if (!S_ISREG(current.st_mode)) return Error{"the executable to replace is not a regular file"};

  // Same folder, so the rename stays on one file system and is atomic.
  const auto folder = executable.parent_path();
  std::string pattern = (folder / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  const int raw_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (raw_fd < 0) return system_error(errno);
  UniqueFd fd(raw_fd);
  TemporaryFile temporary(pattern);

  if (::fchmod(fd.get(), kExecutableMode) != 0) return system_error(errno);
  if (auto written = write_all(fd.get(), package); !written) return written;
  if (::fsync(fd.get()) != 0) return system_error(errno);
  if (fd.close() != 0) return system_error(errno);
  if (::rename(temporary.path().c_str(), executable.c_str()) != 0) return system_error(errno);
  temporary.renamed();
  return sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
}

}  // namespace corvalane::updater
