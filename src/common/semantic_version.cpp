/*
 * Parses version text strictly and orders the parsed results. Parsing peels the text from the
 * right, build metadata first, then the pre-release, until only the three core numbers remain, and
 * a bad piece at any stage yields nullopt. The comparison relies on what parsing guarantees:
 * numeric identifiers carry no leading zeros, so they can be ranked as text without converting
 * them.
 */
#include "common/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace corvalane {
namespace {

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number without a leading zero ("0" itself is fine).
std::optional<std::uint64_t> read_number(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports a value beyond 64 bits as a failure, so 18446744073709551616 is refused,
  // not wrapped.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Keeps empty pieces: "1..2" gives "1", "" and "2", and an empty text gives one empty piece, which
// the callers then refuse. The pieces are views into `text` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

bool valid_identifier(std::string_view identifier) {
  return !identifier.empty() && std::all_of(identifier.begin(), identifier.end(), is_identifier_char);
}

// Works on digits as text, so identifiers of any length compare without overflow: "9" is below
// "10" by size, and "10" below "12" by characters.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // No leading zeros, so the longer number is the larger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The plus is sought before the dash because build metadata may itself hold dashes: in
  // "1.0.0+a-b" nothing is a pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const auto build = text.substr(plus + 1);
    for (const auto identifier : split_dots(build)) {
      if (!valid_identifier(identifier)) return std::nullopt;
    }
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; later ones belong to identifiers, so "1.0.0-x-y" has the single
  // identifier "x-y".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    for (const auto identifier : split_dots(text.substr(dash + 1))) {
      if (!valid_identifier(identifier)) return std::nullopt;
      // The leading-zero rule covers purely numeric identifiers: "01" is refused, while "0" and
      // "01a" pass.
      if (all_digits(identifier) && identifier.size() > 1 && identifier.front() == '0') return std::nullopt;
      version.pre_release.emplace_back(identifier);
    }
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < core.size(); ++i) {
    const auto number = read_number(core[i]);
    if (!number) return std::nullopt;
    *fields[i] = *number;
  }
  return version;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;
  // A release outranks every pre-release of the same numbers.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto order = compare_identifiers(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // Reached when all shared identifiers are equal: "alpha" against "alpha.1" compares 1 with 2, so
  // the shorter list sorts first.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace corvalane
