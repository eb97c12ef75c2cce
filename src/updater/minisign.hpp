// Minisign signatures (Ed25519), checked with libsodium.
//
// A public-key file is an untrusted comment line and one base64 line of
// "Ed", an 8-byte key id and the 32-byte key. A signature file is an
// untrusted comment line, one base64 line of the algorithm ("Ed" signs the
// data itself, "ED" its 64-byte BLAKE2b hash), the key id and the 64-byte
// signature, a "trusted comment: " line, and a base64 line with the global
// signature over the signature bytes followed by the trusted comment text.
// The configuration and the update service hand both files over as base64.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `encoded`: base64 of a whole public-key file.
Result<MinisignPublicKey> parse_public_key(std::string_view encoded);

// `encoded_signature`: base64 of a whole signature file. Checks the key id,
// the signature of `data` and the global signature of the trusted comment.
Status verify_signature(const MinisignPublicKey& key, std::string_view data, std::string_view encoded_signature);

// Both of the above in one step.
Status verify_signature(std::string_view encoded_public_key, std::string_view data, std::string_view encoded_signature);

// The key id as minisign prints it: the 8 bytes as one little-endian number
// in upper-case hexadecimal.
std::string key_id_text(const KeyId& id);

// Standard base64 without line breaks, refusing anything else.
Result<std::string> decode_base64(std::string_view text);

}  // namespace corvalane::updater
