// SHA-256 digests as lowercase hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace corvalane {

[[nodiscard]] std::string sha256_hex(std::string_view bytes);

}  // namespace corvalane
