#include "online_import/progress.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/utf8.hpp"

namespace corvalane::online_import {
namespace {

constexpr std::string_view kPrefix = "CVPROGRESS:";

// A decimal number as a whole text: an optional sign, digits, a fraction, an
// exponent, or "inf"/"infinity"/"nan" in any case.
std::optional<float> read_float(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  float value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProgressLine> parse_progress(std::string_view line) {
  if (line.size() < kPrefix.size() || !line.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = line.substr(kPrefix.size());
  const auto bar = rest.find('|');
  std::string_view percent_text = trim_unicode_whitespace(rest.substr(0, bar));
  while (percent_text.ends_with('%')) percent_text.remove_suffix(1);
  const auto percent = read_float(percent_text);
  // A percent that is not a number moves nothing: it would reach the page as null.
  if (!percent || std::isnan(*percent)) return std::nullopt;
  ProgressLine progress;
  progress.percent = std::clamp(*percent, 0.0F, 100.0F);
  if (bar != std::string_view::npos) {
    std::string_view estimate = rest.substr(bar + 1);
    estimate = estimate.substr(0, estimate.find('|'));
    progress.eta_seconds = read_unsigned(trim_unicode_whitespace(estimate));
  }
  return progress;
}

}  // namespace corvalane::online_import
