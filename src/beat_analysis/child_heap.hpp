// The analysis child's heap, set up for a handful of large buffers.
#pragma once

#include <cstddef>

namespace corvalane::beat_analysis {

// Address space the child's heap reserves at start-up for large pages.
inline constexpr std::size_t kChildHeapReserve = std::size_t{512} << 20;  // bytes

// Touching fresh memory is what the child's stages spend most of their time
// on: every 4 KiB page faults, and on a virtual machine a fault is slow (a
// fresh 128 MiB buffer took 1.2 s of CPU to fill, 0.2 s in 2 MiB pages). So
// every allocation comes from the main heap, which keeps what is freed, and
// the first `reserve` bytes of it fault in 2 MiB pages where the system
// allows it: what decoding frees, the inference engine reuses. Best effort:
// when any step is refused the heap simply works as before.
void prepare_child_heap(std::size_t reserve = kChildHeapReserve);

}  // namespace corvalane::beat_analysis
