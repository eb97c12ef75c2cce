// The messages between the page's web process and the shell that carry
// raw-byte command answers past the corvalane:// scheme, whose responses
// WebKit reads 8 KiB at a time. One request, one reply.
#pragma once

namespace corvalane::raw_message {

// The only origin whose page gets the fast road (the shell's kOrigin in
// src/shell/shell.hpp; change both together).
inline constexpr char kPagePrefix[] = "corvalane://localhost/";

// Web process to shell: the command's name and its arguments as JSON text.
inline constexpr char kInvoke[] = "corvalane.raw-invoke";
inline constexpr char kInvokeParameters[] = "(ss)";

// Shell to web process, the reply's name says which answer it carries.
inline constexpr char kBytes[] = "bytes";  // "t": the byte count; the fd list holds one sealed memfd
inline constexpr char kJson[] = "json";    // "s": a JSON answer, which a raw-byte command never gives
inline constexpr char kError[] = "error";  // "s": the command's error text

}  // namespace corvalane::raw_message
