// SipHash (Aumasson and Bernstein, 2012) as a streaming hasher. The change
// stamp uses SipHash-1-3 with both keys zero.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

namespace corvalane::library {

// Bytes collect in tail_ until eight of them form a word, which compress mixes into the four state
// words; finish adds the closing word and folds the state. Only the byte sequence counts, not how
// it is divided among write calls.
template <int kCompressionRounds, int kFinalRounds>
class SipHasher {
 public:
  explicit SipHasher(std::uint64_t key0 = 0, std::uint64_t key1 = 0)
      : v0_(key0 ^ 0x736f6d6570736575ULL),
        v1_(key1 ^ 0x646f72616e646f6dULL),
        v2_(key0 ^ 0x6c7967656e657261ULL),
        v3_(key1 ^ 0x7465646279746573ULL) {}

  void write(std::string_view bytes) {
    for (unsigned char byte : bytes) {
      // The tenth byte, with length_ at 9, is shifted by 8 bits into the second lowest byte. The
      // OR relies on tail_ being zeroed after every full word.
      tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ % 8));
      ++length_;
      if (length_ % 8 == 0) {
        compress(tail_);
        tail_ = 0;
      }
    }
  }

  void write_u64_le(std::uint64_t value) {
    char bytes[8];
    // Shifting fixes the byte order, so the hash is the same on hosts of either endianness.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    write(std::string_view(bytes, 8));
  }

  void write_u32_le(std::uint32_t value) {
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    write(std::string_view(bytes, 4));
  }

  // The 64-bit output; the hasher is left unchanged.
  std::uint64_t finish() const {
    SipHasher copy = *this;
    // At most seven bytes are pending, so the top byte is free for the length modulo 256. It tells
    // apart inputs that differ only in a few trailing zero bytes.
    const std::uint64_t last = copy.tail_ | (static_cast<std::uint64_t>(copy.length_ & 0xff) << 56);
    copy.compress(last);
    copy.v2_ ^= 0xff;
    for (int i = 0; i < kFinalRounds; ++i) copy.round();
    return copy.v0_ ^ copy.v1_ ^ copy.v2_ ^ copy.v3_;
  }

 private:
  void compress(std::uint64_t word) {
    v3_ ^= word;
    for (int i = 0; i < kCompressionRounds; ++i) round();
    v0_ ^= word;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;  // bytes not yet compressed, little-endian
  // All bytes written so far; the low three bits give the next position in tail_.
  std::uint64_t length_ = 0;
};

using SipHasher13 = SipHasher<1, 3>;

}  // namespace corvalane::library
