/*
 * Checks that signature verification accepts a genuine signature in both algorithm variants and
 * refuses altered or malformed input with an exact error text. A freshly generated key signs a
 * fixed text, and the helpers unpack the signature file, change one line and pack it again, so a
 * refusal can be traced to that change. Both case tables end in `verify_signature`; the last test
 * parses the key from the application's configuration.
 */
#include "updater/minisign.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "config/app_config.hpp"
#include "updater/minisign_fixture.hpp"

namespace corvalane::updater {
namespace {

using testing::SigningKey;
using testing::to_base64;

constexpr std::string_view kData = "the new executable\n\x00\x01\x02 with binary bytes";

// Removes the outer base64 layer and splits the text at newlines. Text after the last newline is
// dropped, and `value()` needs input that decodes.
std::vector<std::string> lines_of(const std::string& encoded_file) {
  const std::string file = decode_base64(encoded_file).value();
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = file.find('\n'); end != std::string::npos; end = file.find('\n', start)) {
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string file_of(const std::vector<std::string>& lines) {
  std::string file;
  for (const auto& line : lines) file += line + "\n";
  return to_base64(file);
}

// Rewrites one base64 line of a signature file through `edit` on its bytes.
std::string edit_line(const std::string& encoded_file, std::size_t index,
                      const std::function<void(std::string&)>& edit) {
  auto lines = lines_of(encoded_file);
  // The line is base64 inside a file that is itself base64, hence a second decoding. `at` checks
  // the index here, before the plain `[index]` below uses it.
  std::string bytes = decode_base64(lines.at(index)).value();
  edit(bytes);
  lines[index] = to_base64(bytes);
  return file_of(lines);
}

TEST(Minisign, AcceptsBothAlgorithmsAndRefusesEveryTampering) {
  const SigningKey key = SigningKey::generate();
  const SigningKey other = SigningKey::generate();  // same key id, different key
  std::string flipped_data(kData);
  // Turns 'e' (0x65) into 'd' (0x64). The cases hold only a view of this string, so it has to
  // outlive them.
  flipped_data[5] ^= 0x01;

  for (const bool prehashed : {false, true}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const std::string good = key.signature_file(kData, prehashed);
    const auto comment_changed = [&] {
      auto lines = lines_of(good);
      lines[2] = "trusted comment: timestamp:1767225600\tfile:something-else";
      return file_of(lines);
    }();
    struct Case {
      const char* name;
      std::string public_key;
      std::string_view data;
      std::string signature;
      const char* error;  // nullptr: verifies
    };
    // A decoded signature line holds 2 algorithm bytes, 8 key id bytes and 64 signature bytes.
    // Byte 20 is thus in the signature, byte 2 starts the key id and byte 1 is the second
    // algorithm letter. The id is printed last byte first, so 0x11 ^ 0x01 = 0x10 changes the final
    // digits from 11 to 10.
    const std::vector<Case> cases = {
        {"good", key.public_key_file(), kData, good, nullptr},
        {"flipped data byte", key.public_key_file(), flipped_data, good, "signature verification failed"},
        {"flipped signature byte", key.public_key_file(), kData,
         edit_line(good, 1, [](std::string& bytes) { bytes[20] ^= 0x04; }), "signature verification failed"},
        {"flipped global signature byte", key.public_key_file(), kData,
         edit_line(good, 3, [](std::string& bytes) { bytes[0] ^= 0x80; }), "signature verification failed"},
        {"trusted comment changed", key.public_key_file(), kData, comment_changed, "signature verification failed"},
        {"other key with the same id", other.public_key_file(), kData, good, "signature verification failed"},
        {"wrong key id", key.public_key_file(), kData, edit_line(good, 1, [](std::string& bytes) { bytes[2] ^= 0x01; }),
         "the update was signed with another key (key id 1817161514131210, expected 1817161514131211)"},
        {"unknown algorithm", key.public_key_file(), kData,
         edit_line(good, 1, [](std::string& bytes) { bytes[1] = 'x'; }),
         "the update signature uses an unknown algorithm"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      const Status verified = verify_signature(c.public_key, c.data, c.signature);
      if (c.error == nullptr) {
        EXPECT_TRUE(verified.ok()) << verified.error();
      } else {
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error(), c.error);
      }
    }
  }
}

TEST(Minisign, RefusesMalformedFiles) {
  const SigningKey key = SigningKey::generate();
  const std::string good = key.signature_file(kData);
  const auto lines = lines_of(good);
  const std::string bad_signature = "the update signature is not a valid minisign signature";
  const std::string bad_key = "the update public key is not a valid minisign public key";
  struct Case {
    const char* name;
    std::string public_key;
    std::string signature;
    std::string error;
  };
  // Each case breaks one file and keeps the other valid, so the error shows which was refused.
  // Dropping a byte leaves 73 of 74 in the signature line; adding one makes the global signature
  // 65 instead of 64. "Ed12345678short" has 15 bytes, where a key has 2 + 8 + 32 = 42.
  const std::vector<Case> cases = {
      {"signature not base64", key.public_key_file(), "not base64!", bad_signature},
      {"signature empty", key.public_key_file(), "", bad_signature},
      {"signature without global line", key.public_key_file(), file_of({lines[0], lines[1], lines[2]}), bad_signature},
      {"signature without trusted prefix", key.public_key_file(), file_of({lines[0], lines[1], "comment: x", lines[3]}),
       bad_signature},
      {"signature line too short", key.public_key_file(),
       edit_line(good, 1, [](std::string& bytes) { bytes.pop_back(); }), bad_signature},
      {"global signature too long", key.public_key_file(),
       edit_line(good, 3, [](std::string& bytes) { bytes.push_back('\0'); }), bad_signature},
      {"public key not base64", "%%%", good, bad_key},
      {"public key of one line", to_base64(lines_of(key.public_key_file())[1] + "\n"), good, bad_key},
      {"public key of wrong length", file_of({"untrusted comment: k", to_base64("Ed12345678short")}), good, bad_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status verified = verify_signature(c.public_key, kData, c.signature);
    ASSERT_FALSE(verified.ok());
    EXPECT_EQ(verified.error(), c.error);
  }
}

TEST(Minisign, ConfiguredPublicKeyIsAMinisignKey) {
  const auto key = parse_public_key(config::app_config().updater.public_key);
  ASSERT_TRUE(key.ok()) << key.error();
  // Pins the id, so replacing the configured key means changing this text too.
  EXPECT_EQ(key_id_text(key->key_id), "2D8A553A62986733");
}

}  // namespace
}  // namespace corvalane::updater
