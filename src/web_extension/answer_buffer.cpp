/*
 * Builds the page's ArrayBuffer from a file of known length, first by mapping it and, if that
 * gives nothing, by reading it into engine memory.
 */
#include "web_extension/answer_buffer.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/system_error.hpp"
#include "web_extension/caged_array_buffer.hpp"

namespace corvalane::web_extension {
namespace {

bool copy_forced() {
  static const bool forced = [] {
    const char* choice = std::getenv("CORVALANE_RAW_ANSWERS");
    return choice != nullptr && std::strcmp(choice, "copy") == 0;
  }();
  return forced;
}

// Public API only: a buffer the engine allocated, filled from the file.
Result<JSCValue*> copied_array_buffer(JSCContext* context, int fd, std::uint64_t length) {
  JSCValue* bytes = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, length);
  if (bytes == nullptr) {
    jsc_context_clear_exception(context);
    return Error{"Not enough memory for the answer"};
  }
  JSCValue* buffer = jsc_value_typed_array_get_buffer(bytes);
  g_object_unref(bytes);
  gsize size = 0;
  auto* data = static_cast<char*>(jsc_value_array_buffer_get_data(buffer, &size));
  // An empty buffer may have no data pointer; with length 0 the read loop doesn't run.
  if (data == nullptr && length != 0) {
    g_object_unref(buffer);
    return Error{"Not enough memory for the answer"};
  }
  std::uint64_t done = 0;
  while (done < length) {
    // Reads can be short: of 10 bytes 6 may come first, then 4 are asked for at offset 6.
    const ssize_t got = ::pread(fd, data + done, length - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // Zero means the file ended early, which sets no errno, so EIO is used. The value is saved
      // before g_object_unref can change errno.
      const int failure = got < 0 ? errno : EIO;
      g_object_unref(buffer);
      return system_error(failure);
    }
    done += static_cast<std::uint64_t>(got);
  }
  return buffer;
}

}  // namespace

Result<JSCValue*> answer_array_buffer(JSCContext* context, int fd, std::uint64_t length) {
  if (!copy_forced()) {
    if (JSCValue* mapped = caged_array_buffer(context, fd, length)) return mapped;
    // An exception left by the failed attempt would otherwise stay pending in the page's context.
    jsc_context_clear_exception(context);
  }
  return copied_array_buffer(context, fd, length);
}

}  // namespace corvalane::web_extension
