// The system's own wording for a failed call, as the page shows it:
// the operating system's message followed by its error number.
#pragma once

#include <string>
#include <system_error>

#include "common/result.hpp"

namespace corvalane {

// "No such file or directory (os error 2)"
std::string system_error_text(int errno_value);
std::string system_error_text(const std::error_code& code);

inline Error system_error(int errno_value) { return Error{system_error_text(errno_value)}; }
inline Error system_error(const std::error_code& code) { return Error{system_error_text(code)}; }

}  // namespace corvalane
