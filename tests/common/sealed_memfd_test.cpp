/*
 * Builds read-only, fixed-size files in memory and tries to change, misuse or misdescribe them.
 * Bytes from pattern go through sealed_memfd and come back through read_back for comparison. The
 * refusal test sets up descriptors with different things wrong and hands each to
 * check_sealed_memfd. Copies made from files on disk must pass that same check.
 */
#include "common/sealed_memfd.hpp"

#include <sys/stat.h>

#include "support/temp_home.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/unique_fd.hpp"

namespace corvalane {
namespace {

// Byte i is bits 11 to 18 of i times an odd constant: byte 0 is 0, byte 1 is 0xEF. Bytes 4096
// apart always differ, by 98 modulo 256, so a page that is repeated or swapped with its neighbour
// shows up in a comparison.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 11);
  return bytes;
}

// pread takes its own offset, so the descriptor's file position neither matters nor moves. It may
// return less than asked, hence the loop; end of file or an error stops it and leaves the result
// shorter than size.
std::string read_back(int fd, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

TEST(SealedMemfd, HoldsExactlyTheBytesAcrossPageEdges) {
  for (const std::size_t size : {0u, 1u, 4095u, 4096u, 4097u, (1u << 20) + 3u}) {
    const std::string bytes = pattern(size);
    auto fd = sealed_memfd(bytes);
    ASSERT_TRUE(fd) << fd.error();
    UniqueFd owned(*fd);
    EXPECT_TRUE(check_sealed_memfd(owned.get(), size)) << size;
    EXPECT_EQ(read_back(owned.get(), size + 1), bytes) << size;  // nothing past the end
    EXPECT_EQ(::fcntl(owned.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
}

TEST(SealedMemfd, RefusesEveryChangeButAPrivateCopy) {
  const std::string bytes = pattern(3 * 4096 + 10);
  auto fd = sealed_memfd(bytes);
  ASSERT_TRUE(fd) << fd.error();
  UniqueFd owned(*fd);
  const off_t size = static_cast<off_t>(bytes.size());

  EXPECT_EQ(::pwrite(owned.get(), "x", 1, 0), -1);
  EXPECT_EQ(::ftruncate(owned.get(), size - 1), -1);
  EXPECT_EQ(::ftruncate(owned.get(), size + 1), -1);
  EXPECT_EQ(::fcntl(owned.get(), F_ADD_SEALS, F_SEAL_FUTURE_WRITE),
            -1);  // F_SEAL_SEAL: no seal may be removed or added
  EXPECT_EQ(::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, owned.get(), 0), MAP_FAILED);

  // The web process maps it private and writable: writes land in its own copy.
  void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE, owned.get(), 0);
  ASSERT_NE(mapped, MAP_FAILED) << errno;
  // XOR with a nonzero value changes the byte whatever it held, so the private page really differs
  // from the file afterwards.
  static_cast<char*>(mapped)[5] ^= 0x55;
  ::munmap(mapped, bytes.size());
  EXPECT_EQ(read_back(owned.get(), bytes.size()), bytes);
}

TEST(SealedMemfd, CheckRefusesWhatCouldShrinkOrDoesNotMatch) {
  const std::string bytes = pattern(5000);
  auto sealed = sealed_memfd(bytes);
  ASSERT_TRUE(sealed) << sealed.error();
  UniqueFd good(*sealed);

  // Without MFD_ALLOW_SEALING a memfd starts out with F_SEAL_SEAL set, and adding seals to the
  // second one below would fail.
  UniqueFd unsealed(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::write(unsealed.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  UniqueFd partly(::memfd_create("partly", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::write(partly.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The write has to come first, because F_SEAL_WRITE would refuse it. F_SEAL_SEAL keeps the
  // absent F_SEAL_SHRINK from being added later; touching mapped pages that a shrink has cut off
  // raises SIGBUS.
  ASSERT_EQ(::fcntl(partly.get(), F_ADD_SEALS, F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL), 0);  // may still shrink
  std::FILE* regular = std::tmpfile();
  ASSERT_NE(regular, nullptr);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  UniqueFd pipe_read(pipe_ends[0]);
  UniqueFd pipe_write(pipe_ends[1]);

  const struct {
    const char* what;
    int fd;
    std::uint64_t length;
  } cases[] = {
      {"one byte more than it holds", good.get(), bytes.size() + 1},
      {"one byte less than it holds", good.get(), bytes.size() - 1},
      {"a memfd without seals", unsealed.get(), bytes.size()},
      {"a memfd that may still shrink", partly.get(), bytes.size()},
      {"a regular file", ::fileno(regular), 0},
      {"a pipe", pipe_read.get(), 0},
      {"no descriptor", -1, 0},
  };
  for (const auto& c : cases) EXPECT_FALSE(check_sealed_memfd(c.fd, c.length)) << c.what;
  EXPECT_TRUE(check_sealed_memfd(good.get(), bytes.size()));
  std::fclose(regular);
}

}  // namespace
}  // namespace corvalane

namespace corvalane {
namespace {

TEST(SealedCopyOfFile, CopiesWholeRegularFilesAndRefusesTheRest) {
  testing::TempHome home;
  const auto folder = home.path();
  std::string bytes(300001, '\0');
  // i * 31 alone repeats every 256 bytes. i >> 9 adds one more every 512, so byte 512 is 1 where
  // byte 0 is 0, and neighbouring blocks differ.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 9));
  testing::write_file(folder / "track.wav", bytes);
  testing::write_file(folder / "empty.wav", "");
  ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0600), 0);

  for (const char* name : {"track.wav", "empty.wav"}) {
    auto copy = sealed_copy_of_file(folder / name);
    ASSERT_TRUE(copy.ok()) << name << ": " << copy.error();
    const std::string expected = name == std::string("track.wav") ? bytes : "";
    EXPECT_EQ(copy->size, expected.size());
    EXPECT_TRUE(check_sealed_memfd(copy->fd->get(), expected.size()).ok());
    EXPECT_EQ(sealed_content(*copy), expected);
  }
  EXPECT_FALSE(sealed_copy_of_file(folder / "pipe.wav").ok());  // returns at once: no reader blocks
  EXPECT_FALSE(sealed_copy_of_file(folder).ok());
  EXPECT_FALSE(sealed_copy_of_file(folder / "missing.wav").ok());
}

}  // namespace
}  // namespace corvalane
