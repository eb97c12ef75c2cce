// The online sites by role, and which addresses the import paths accept. The
// host names are configuration: change them here only.
#pragma once

#include <string>
#include <string_view>

namespace corvalane::online_import {

inline constexpr std::string_view kVideoDomain = "youtube.com";     // and every sub-domain
inline constexpr std::string_view kVideoShortHost = "youtu.be";     // this host only
inline constexpr std::string_view kAudioDomain = "soundcloud.com";  // and every sub-domain
// The results and watch pages of the video site.
inline constexpr std::string_view kVideoPages = "https://www.youtube.com";
// The stem the video site's two host names share: a preview of a source whose
// address holds it points entries without an address at their watch page.
inline constexpr std::string_view kVideoStem = "youtu";

// True for an "https://" address whose host is one of the sites above.
bool supported_url(std::string_view url);

// True when the text holds the video site's domain or short host followed by
// "/" anywhere: a plain substring test, as the downloader's site options need.
bool mentions_video_site(std::string_view url);

// The video site's watch page for one id.
std::string watch_url(std::string_view id);

}  // namespace corvalane::online_import
