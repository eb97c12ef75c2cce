// UTF-8 helpers for names that come from the page or from the disk.
#pragma once

#include <string>
#include <string_view>

namespace corvalane {

bool is_valid_utf8(std::string_view bytes);

// Replaces each maximal invalid subsequence with U+FFFD, as a file name is
// shown when the disk holds bytes that are not UTF-8.
std::string lossy_utf8(std::string_view bytes);

// Each character mapped to its lower case (one character for one, as the
// system's Unicode tables give it); invalid sequences become U+FFFD. For
// comparing names without regard to letter case.
std::string lower_case_utf8(std::string_view text);

// Removes the characters that Unicode classes as White_Space from both ends.
// The input must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// True when every character is white space or a zero-width or format
// character (U+200B, U+FEFF and the rest of Unicode's default-ignorable
// code points): text that shows as nothing at all. Invalid UTF-8 is not.
bool draws_nothing(std::string_view text);

}  // namespace corvalane
