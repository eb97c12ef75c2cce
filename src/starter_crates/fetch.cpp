#include "starter_crates/fetch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/atomic_file.hpp"
#include "common/sha256.hpp"
#include "common/system_error.hpp"
#include "common/unique_fd.hpp"
#include "starter_crates/crate_sets.hpp"

namespace corvalane::starter_crates {

Status fetch(const StarterZip& zip, const std::filesystem::path& archive, const std::string& id,
             const std::function<void(std::size_t)>& written, const StarterSettings& settings) {
  // Exclusive and owner-only: nothing planted at the name is written through,
  // and no other user reads the archive before it is checked.
  UniqueFd file(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return system_error(errno);

  Sha256 digest;
  std::uint64_t remaining = zip.size + 1;  // one byte past the size shows a body that is too long
  std::uint64_t total = 0;
  std::optional<Error> write_failure;
  net::HttpsStream request;
  request.url = zip.url;
  request.connect_timeout = settings.connect_timeout;
  request.stall = settings.stall;
  request.stop = [&id] { return cancelled().contains(id); };
  request.sink = [&](std::string_view piece) {
    if (piece.size() > remaining) piece = piece.substr(0, remaining);
    if (auto put = write_all(file.get(), piece); !put) {
      write_failure = std::move(put).take_error();
      return false;
    }
    digest.update(piece);
    total += piece.size();
    remaining -= piece.size();
    written(piece.size());
    return remaining > 0;
  };
  auto ended = net::https_stream(request, settings.trust);
  if (write_failure) return *write_failure;
  if (!ended) return std::move(ended).take_error();
  if (*ended == net::StreamEnd::stopped) return Error{"cancelled"};
  if (::fsync(file.get()) != 0) return system_error(errno);
  if (total != zip.size || digest.finish_hex() != zip.sha256) return Error{"The download failed its checksum"};
  return {};
}

}  // namespace corvalane::starter_crates
