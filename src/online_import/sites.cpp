#include "online_import/sites.hpp"

#include <algorithm>

namespace corvalane::online_import {
namespace {

bool is_domain_or_sub_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

// Characters a host name of ours is made of; anything else (a percent escape,
// a bracket, a backslash that a URL parser reads as "/") is refused.
bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// The authority ends where a URL parser ends it: at the first "/", "?" or
// "#". User information is refused outright, so the host the check reads is
// the host every parser after it connects to.
bool supported_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  // Blanks, controls and backslashes are dropped or reread by URL parsers.
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '\\') return false;
  }
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host = authority;
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    const std::string_view port = host.substr(colon + 1);
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    host = host.substr(0, colon);
  }
  if (!std::all_of(host.begin(), host.end(), is_host_character)) return false;
  return is_domain_or_sub_domain(host, kVideoDomain) || host == kVideoShortHost ||
         is_domain_or_sub_domain(host, kAudioDomain);
}

bool mentions_video_site(std::string_view url) {
  const auto holds = [url](std::string_view host) {
    return url.find(std::string(host) + "/") != std::string_view::npos;
  };
  return holds(kVideoDomain) || holds(kVideoShortHost);
}

std::string watch_url(std::string_view id) { return std::string(kVideoPages) + "/watch?v=" + std::string(id); }

}  // namespace corvalane::online_import
