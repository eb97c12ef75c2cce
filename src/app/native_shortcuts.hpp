#pragma once

#include <atomic>

namespace corvalane {

// NATIVE_SHORTCUTS_ENABLED: whether the key monitor takes the deck keys away
// from the web view. Written only by set_native_shortcuts_enabled; plain
// loads and stores, nothing is ordered against it.
inline std::atomic<bool> NATIVE_SHORTCUTS_ENABLED{true};  // NOLINT: process-wide by design

}  // namespace corvalane
