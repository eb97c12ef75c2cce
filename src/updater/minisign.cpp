/*
 * Decodes base64-wrapped minisign key and signature files and checks data against them with
 * libsodium. The text overload of verify_signature parses the key and passes it to the other
 * overload, which unwraps the signature file, splits it into lines, checks its form and key id,
 * and then verifies two signatures. Success needs both: one over the data or its hash, one over
 * the first signature plus the trusted comment. The line views point into the decoded strings,
 * which must outlive them.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace corvalane::updater {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The final space counts: what follows the prefix is signed text, so a shorter prefix would leave
// the space in it and the global signature would fail.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmBytes = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::size_t kSignatureBytes = crypto_sign_BYTES;           // 64
constexpr std::size_t kPrehashBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

constexpr char kBadKey[] = "the update public key is not a valid minisign public key";
constexpr char kBadSignature[] = "the update signature is not a valid minisign signature";
constexpr char kVerificationFailed[] = "signature verification failed";

// Lines without their "\n" (and a "\r" before it); a final newline adds no
// empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // An extra blank line is kept, so "a\n\n" gives "a" and "", and the line counts checked by the
    // callers then refuse the file.
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<std::string> decode_base64(std::string_view text) {
  // Three bytes for each four characters, plus three for a partial group: 8 characters get 9
  // bytes, of which at most 6 are filled, and the resize drops the rest.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  // With no ignored characters and no end pointer, libsodium fails on a line break or trailing
  // text instead of stopping there.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return Error{"invalid base64"};
  }
  out.resize(length);
  return out;
}

std::string key_id_text(const KeyId& id) {
  std::string text;
  // Last byte first: 01 02 03 04 05 06 07 08 prints as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02X", *it);
    text += pair;
  }
  return text;
}

Result<MinisignPublicKey> parse_public_key(std::string_view encoded) {
  auto file = decode_base64(trim(encoded));
  if (!file) return Error{kBadKey};
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) return Error{kBadKey};
  auto raw = decode_base64(lines[1]);
  MinisignPublicKey key;
  // 2 + 8 + 32 = 42 bytes exactly, so the copies below stay inside the decoded line.
  if (!raw || raw->size() != kAlgorithmBytes + key.key_id.size() + key.key.size() || !raw->starts_with("Ed")) {
    return Error{kBadKey};
  }
  std::memcpy(key.key_id.data(), raw->data() + kAlgorithmBytes, key.key_id.size());
  std::memcpy(key.key.data(), raw->data() + kAlgorithmBytes + key.key_id.size(), key.key.size());
  return key;
}

Status verify_signature(const MinisignPublicKey& key, std::string_view data, std::string_view encoded_signature) {
  if (!sodium_ready()) return Error{"the signature library could not start"};
  auto file = decode_base64(trim(encoded_signature));
  if (!file) return Error{kBadSignature};
  const auto lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) || !lines[2].starts_with(kTrustedPrefix)) {
    return Error{kBadSignature};
  }
  auto signature = decode_base64(lines[1]);
  auto global = decode_base64(lines[3]);
  // 2 + 8 + 64 = 74 bytes for the signature line, 64 for the global one; the fixed offsets below
  // rely on these sizes.
  if (!signature || signature->size() != kAlgorithmBytes + kKeyIdBytes + kSignatureBytes || !global ||
      global->size() != kSignatureBytes) {
    return Error{kBadSignature};
  }
  const std::string_view algorithm = std::string_view(*signature).substr(0, kAlgorithmBytes);
  if (algorithm != "Ed" && algorithm != "ED") {
    return Error{"the update signature uses an unknown algorithm"};
  }
  KeyId signed_by{};
  std::memcpy(signed_by.data(), signature->data() + kAlgorithmBytes, kKeyIdBytes);
  // The id is only a label that gives a clearer error; the proof is the check with the key itself.
  if (signed_by != key.key_id) {
    return Error{"the update was signed with another key (key id " + key_id_text(signed_by) + ", expected " +
                 key_id_text(key.key_id) + ")"};
  }
  const std::string_view signature_bytes = std::string_view(*signature).substr(kAlgorithmBytes + kKeyIdBytes);

  // "ED" signs the BLAKE2b-512 hash, so a large file need not be held twice.
  std::string_view message = data;
  // Declared outside the branch because message still points into it at the verify call.
  unsigned char digest[kPrehashBytes];
  if (algorithm == "ED") {
    crypto_generichash(digest, sizeof digest, bytes(data), data.size(), nullptr, 0);
    message = std::string_view(reinterpret_cast<const char*>(digest), sizeof digest);
  }
  if (crypto_sign_verify_detached(bytes(signature_bytes), bytes(message), message.size(), key.key.data()) != 0) {
    return Error{kVerificationFailed};
  }

  // The global signature binds the trusted comment to this signature.
  const std::string_view trusted_comment = lines[2].substr(kTrustedPrefix.size());
  // For "trusted comment: file:app" this is the 64 signature bytes plus "file:app", 72 bytes in
  // all.
  std::string signed_comment(signature_bytes);
  signed_comment.append(trusted_comment);
  if (crypto_sign_verify_detached(bytes(*global), bytes(signed_comment), signed_comment.size(), key.key.data()) != 0) {
    return Error{kVerificationFailed};
  }
  return {};
}

Status verify_signature(std::string_view encoded_public_key, std::string_view data,
                        std::string_view encoded_signature) {
  auto key = parse_public_key(encoded_public_key);
  if (!key) return std::move(key).take_error();
  return verify_signature(*key, data, encoded_signature);
}

}  // namespace corvalane::updater
