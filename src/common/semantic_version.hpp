// Semantic versions as the update service and the running build name them:
// "major.minor.patch", an optional pre-release and optional build metadata.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvalane {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, empty for a release
  std::string build;                     // kept for display, never compared
};

// Refuses leading zeros in numbers, empty identifiers, characters outside
// [0-9A-Za-z-] and anything after the build metadata.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Precedence: numbers first, then a pre-release sorts before its release;
// pre-release identifiers compare numerically when both are numbers, numbers
// sort before words, and a longer list wins when all shared ones are equal.
// Build metadata plays no part.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

}  // namespace corvalane
