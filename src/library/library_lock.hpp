#pragma once

#include <mutex>

namespace corvalane::library {

// LIBRARY: serialises the library commands against each other. It guards no
// data; imports and folder copies write into crates without it.
std::mutex& library_lock();

}  // namespace corvalane::library
