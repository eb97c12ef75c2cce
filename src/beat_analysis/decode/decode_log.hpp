// The one diagnostic line each playback decode writes to standard error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvalane::decode {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not UTF-8 written as an escape, and backslashes doubled, so a file name
// can neither break the line nor steer the terminal.
std::string escape_for_log(std::string_view text);

// "1.5s", "12.345ms", "3.2µs", "500ns": the largest unit below the value,
// with as many decimals as the nanoseconds need.
std::string format_elapsed(std::chrono::nanoseconds elapsed);

// "[decode] <track> · <rate> Hz · <size> MB · <elapsed>\n"
std::string decode_success_line(std::string_view track, std::uint32_t rate, std::size_t bytes,
                                std::chrono::nanoseconds elapsed);
// "[decode] <track> failed: <error>\n"
std::string decode_failure_line(std::string_view track, std::string_view error);

// Writes the whole line at once, so lines of parallel decodes never mix.
void write_log_line(const std::string& line);

}  // namespace corvalane::decode
