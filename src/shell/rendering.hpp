// How the web views draw: on a GPU, or on the CPU alone.
#pragma once

#include <filesystem>

namespace corvalane::shell {

// True when no GPU can draw for the web views: no DRM render node exists. WebKit would
// then composite through a software GL rasteriser, where every composited layer costs
// the CPU dearly (the keyboard guide's blurred shade and scrolling panel: seconds of
// CPU to open it, a third of a second before a key press shows).
[[nodiscard]] bool draws_without_gpu(const std::filesystem::path& dri_dir = "/dev/dri");

}  // namespace corvalane::shell
