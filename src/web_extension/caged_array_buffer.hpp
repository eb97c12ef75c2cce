// The zero-copy form of a raw answer: the memfd mapped copy-on-write inside
// JavaScriptCore's primitive Gigacage, so the ArrayBuffer over it is memory
// the engine accepts. An ArrayBuffer over any other foreign memory makes the
// engine disable that cage, which the web process forbids: it aborts.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>

namespace corvalane::web_extension {

// An ArrayBuffer of `length` bytes showing the memfd `fd` without copying,
// or null when the engine's cage functions are missing or anything fails;
// the caller then copies. `fd` stays the caller's. The page's thread only.
JSCValue* caged_array_buffer(JSCContext* context, int fd, std::uint64_t length);

}  // namespace corvalane::web_extension
