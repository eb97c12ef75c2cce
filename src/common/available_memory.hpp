// How much more memory this process can count on before a large allocation:
// what the system reports as available, narrowed by the control groups the
// process runs in and by its address-space limit.
#pragma once

#include <cstdint>

namespace corvalane {

// Bytes; UINT64_MAX when nothing can be read.
[[nodiscard]] std::uint64_t available_memory();

}  // namespace corvalane
