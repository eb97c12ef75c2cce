#include "library/library_lock.hpp"

namespace corvalane::library {

std::mutex& library_lock() {
  static std::mutex lock;  // created on first use
  return lock;
}

}  // namespace corvalane::library
