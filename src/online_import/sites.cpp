#include "online_import/sites.hpp"

namespace corvalane::online_import {
namespace {

bool is_domain_or_sub_domain(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

bool supported_url(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return false;
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find('/'));
  std::string_view host = authority;
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  host = host.substr(0, host.find(':'));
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
