// Turns a raw answer's sealed memfd into the page's ArrayBuffer.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>

#include "common/result.hpp"

namespace corvalane::web_extension {

// Zero copy when the engine's cage allows it, otherwise a copy into a buffer
// the engine allocated. CORVALANE_RAW_ANSWERS=copy forces the copy (for
// comparing the two, or if a WebKit update breaks the zero-copy form).
// `fd` stays the caller's; the value is owned by the caller.
[[nodiscard]] Result<JSCValue*> answer_array_buffer(JSCContext* context, int fd, std::uint64_t length);

}  // namespace corvalane::web_extension
