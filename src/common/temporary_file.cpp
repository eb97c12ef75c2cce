#include "common/temporary_file.hpp"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE (glibc 2.28+)
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace corvalane {
namespace {

constexpr std::string_view kMarker = ".tmp-";
constexpr std::size_t kRandomLength = 12;
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string random_suffix() {
  unsigned char bytes[kRandomLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Only uniqueness matters, and O_EXCL guards it: a clock and a counter will do.
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         (counter.fetch_add(1) * 0x9E3779B97F4A7C15ULL) ^ static_cast<std::uint64_t>(::getpid());
    for (unsigned char& byte : bytes) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      byte = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string suffix;
  for (unsigned char byte : bytes) suffix.push_back(kAlphabet[byte % kAlphabet.size()]);
  return suffix;
}

void sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename has happened and is visible; a folder that cannot be synced
  // only loses the guarantee across a power cut, so nothing is reported.
  if (fd.get() >= 0) (void)::fsync(fd.get());
}

}  // namespace

int rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  const int failure = errno;
  // EINVAL/ENOSYS: the file system or kernel has no RENAME_NOREPLACE. The
  // check below leaves a window, but only for such file systems.
  if (failure != EINVAL && failure != ENOSYS) return failure;
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int TemporaryFile::create(const std::filesystem::path& folder, std::string_view stem, mode_t mode) {
  const std::filesystem::path base = folder.empty() ? std::filesystem::path(".") : folder;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path path = base / (std::string(stem) + std::string(kMarker) + random_suffix());
    // O_EXCL refuses any existing entry, a link included; O_NOFOLLOW says so twice.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      // Held: a start-up sweep opened the file in the instant before the lock
      // and will remove it. Elsewhere the file system has no such locks, and
      // the sweep, unable to lock either, leaves the file alone.
      if (errno == EWOULDBLOCK) continue;
    } else {
      struct stat info {};
      if (::fstat(fd.get(), &info) != 0) return errno;
      if (info.st_nlink == 0) continue;  // the sweep won that instant and removed it
    }
    fd_ = std::move(fd);
    path_ = std::move(path);
    return 0;
  }
  return EEXIST;
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

int TemporaryFile::place(const std::filesystem::path& target, Placement how, Durability durability) {
  const bool synced = durability == Durability::synced;
  if (synced && ::fsync(fd_.get()) != 0) return errno;
  const int renamed = how == Placement::replace ? (::rename(path_.c_str(), target.c_str()) == 0 ? 0 : errno)
                                                : rename_no_replace(path_, target);
  if (renamed != 0) return renamed;
  path_.clear();  // placed: nothing to remove any more
  // Closed only now: the lock kept a sweep away until the name was gone. The
  // content is synced and in place, so a failing close changes nothing.
  (void)fd_.close();
  if (synced) sync_folder(target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path());
  return 0;
}

std::optional<std::string_view> temporary_stem(std::string_view name) {
  if (name.size() < kMarker.size() + kRandomLength + 1) return std::nullopt;
  const std::size_t stem_length = name.size() - kRandomLength - kMarker.size();
  const std::string_view tail = name.substr(stem_length);
  if (!tail.starts_with(kMarker)) return std::nullopt;
  for (char c : tail.substr(kMarker.size())) {
    if (kAlphabet.find(c) == std::string_view::npos) return std::nullopt;
  }
  return name.substr(0, stem_length);
}

bool is_hidden_temporary_name(std::string_view name) {
  const auto stem = temporary_stem(name);
  return stem && stem->starts_with('.');
}

void remove_if_abandoned(const std::filesystem::path& path) {
  // O_NOFOLLOW: only the file itself is ever removed, never through a link;
  // O_NONBLOCK: a FIFO under such a name must not stall the start.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // The writer holds the lock until its file is renamed away; a killed
  // writer's lock went with it.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  ::unlink(path.c_str());
}

}  // namespace corvalane
