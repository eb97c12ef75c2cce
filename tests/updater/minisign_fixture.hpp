// A minisign key pair made at test time, and signature files made with it.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvalane::testing {

// Makes throwaway Ed25519 keys with libsodium and wraps them and their signatures in minisign's
// text layout, with the whole file encoded in base64 once more. SigningKey::generate starts
// libsodium and fills the key; signature_file then calls sign_raw twice, for the data and for the
// trusted comment. The decoding helpers peel off both base64 layers so that a test can damage one
// bit and rebuild the file.
inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

struct SigningKey {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  static SigningKey generate(std::uint8_t id_seed = 0x11) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
    SigningKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    // The id counts up from the seed, 0x11 to 0x18 by default, so it is predictable while the key
    // pair is random. Keys that must differ in id need different seeds.
    for (std::size_t i = 0; i < key.key_id.size(); ++i) key.key_id[i] = static_cast<unsigned char>(id_seed + i);
    return key;
  }

  std::string id_bytes() const { return {reinterpret_cast<const char*>(key_id.data()), key_id.size()}; }

  // Base64 of a whole public-key file, as the configuration holds it.
  std::string public_key_file() const {
    // The encoded record is 42 bytes: 2 for the algorithm, 8 for the id and 32 for the key.
    const std::string raw = "Ed" + id_bytes() + std::string(reinterpret_cast<const char*>(public_key.data()), 32);
    return to_base64("untrusted comment: minisign public key for tests\n" + to_base64(raw) + "\n");
  }

  std::string sign_raw(std::string_view message) const {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key.data());
    return signature;
  }

  // Base64 of a whole signature file. `prehashed` signs the BLAKE2b-512 hash
  // ("ED"), otherwise the data itself ("Ed").
  std::string signature_file(std::string_view data, bool prehashed = true,
                             std::string_view trusted_comment = "timestamp:1767225600\tfile:corvalane") const {
    std::string message(data);
    if (prehashed) {
      // The maximum size, 64 bytes, selects the 512-bit hash; data is a separate view, so
      // overwriting message does not disturb the input.
      message.assign(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
    }
    const std::string signature = sign_raw(message);
    // The second signature covers the first one followed by the trusted comment, so a change to
    // either invalidates it.
    const std::string global = sign_raw(signature + std::string(trusted_comment));
    // This record is 74 bytes: 2 for the algorithm, 8 for the id and 64 for the signature.
    const std::string line = std::string(prehashed ? "ED" : "Ed") + id_bytes() + signature;
    return to_base64("untrusted comment: signature from minisign secret key\n" + to_base64(line) +
                     "\ntrusted comment: " + std::string(trusted_comment) + "\n" + to_base64(global) + "\n");
  }
};

// Decoded data is shorter than its text, so a buffer of the text's size is enough until the final
// resize. With no ignored characters and no end pointer, a stray newline or trailing text makes it
// throw.
inline std::string from_base64(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  out.resize(length);
  return out;
}

// Flips one bit of the Ed25519 signature (past algorithm and key id) in an
// encoded signature file.
inline std::string flip_signature_byte(const std::string& encoded_file, std::size_t index = 10) {
  std::string file = from_base64(encoded_file);
  // The record is the second line, between the first two newlines.
  const auto start = file.find('\n') + 1;
  const auto end = file.find('\n', start);
  std::string line = from_base64(std::string_view(file).substr(start, end - start));
  // The index counts decoded bytes: 0 and 1 are the algorithm, 2 to 9 the id, and 10 to 73 the
  // signature. Anything from 74 up makes at() throw.
  line.at(index) ^= 0x01;
  file.replace(start, end - start, to_base64(line));
  return to_base64(file);
}

}  // namespace corvalane::testing
