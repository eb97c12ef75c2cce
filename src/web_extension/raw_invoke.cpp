/*
 * Gives the page a function that sends a command to the shell and returns a promise for the raw
 * bytes of the answer. raw_invoke reads the arguments and creates the promise; start_call runs
 * inside that creation and sends the message; on_reply runs later and settles the promise. Request
 * lives only on raw_invoke's stack, while PendingCall goes on the heap and passes from start_call
 * to on_reply. Bad arguments, a closing page, a failed send and an unexpected reply all reject the
 * promise.
 */
#include "web_extension/raw_invoke.hpp"

#include <gio/gunixfdlist.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "common/sealed_memfd.hpp"
#include "common/unique_fd.hpp"
#include "web_extension/answer_buffer.hpp"
#include "web_extension/raw_message.hpp"

namespace corvalane::web_extension {
namespace {

constexpr char kFunctionName[] = "__corvalaneRawInvoke";
constexpr char kUnexpectedAnswer[] = "Unexpected answer";

// What the function needs to reach the shell: the page, looked up per call
// so that a call outliving its page is refused rather than crashing.
struct Target {
  WebKitWebExtension* extension;
  guint64 page_id;
};

// One call waiting for the shell's reply.
struct PendingCall {
  // The reply comes after the executor has returned, so the call holds its own references to the
  // context and both functions.
  PendingCall(JSCContext* context, JSCValue* resolve, JSCValue* reject)
      : context(JSC_CONTEXT(g_object_ref(context))),
        resolve(JSC_VALUE(g_object_ref(resolve))),
        reject(JSC_VALUE(g_object_ref(reject))) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    g_object_unref(reject);
    g_object_unref(resolve);
    g_object_unref(context);
  }

  JSCContext* context;
  JSCValue* resolve;
  JSCValue* reject;
};

// The arguments of one call, read before its promise exists.
struct Request {
  const Target* target;
  std::string name;
  std::string arguments;
  // When set, start_call rejects with this text and sends nothing.
  std::optional<std::string> refusal;
};

void call_with(JSCValue* function, JSCValue* value) {
  // G_TYPE_NONE ends the list of type and value pairs. The value stays the caller's to release.
  JSCValue* result = jsc_value_function_call(function, JSC_TYPE_VALUE, value, G_TYPE_NONE);
  if (result != nullptr) g_object_unref(result);
}

void reject_with(const PendingCall& call, const std::string& text) {
  JSCValue* value = jsc_value_new_string(call.context, text.c_str());
  call_with(call.reject, value);
  g_object_unref(value);
}

std::optional<std::string> text_parameter(WebKitUserMessage* reply) {
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)) return std::nullopt;
  return std::string(g_variant_get_string(parameters, nullptr));
}

Result<JSCValue*> bytes_of(const PendingCall& call, WebKitUserMessage* reply) {
  GVariant* parameters = webkit_user_message_get_parameters(reply);
  GUnixFDList* files = webkit_user_message_get_fd_list(reply);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) || files == nullptr ||
      g_unix_fd_list_get_length(files) != 1) {
    return Error{kUnexpectedAnswer};
  }
  const guint64 length = g_variant_get_uint64(parameters);
  GError* failure = nullptr;
  UniqueFd fd(g_unix_fd_list_get(files, 0, &failure));  // a duplicate: ours to close
  if (fd.get() < 0) {
    Error error{failure->message};
    g_error_free(failure);
    return error;
  }
  // The length came with the message, so it is checked with the file before it decides how much is
  // mapped or read.
  if (auto sealed = check_sealed_memfd(fd.get(), length); !sealed) return std::move(sealed).take_error();
  // The descriptor closes on return; a mapping outlasts it and a finished copy no longer needs it.
  return answer_array_buffer(call.context, fd.get(), length);
}

void on_reply(GObject* page, GAsyncResult* result, gpointer data) {
  // Takes back what start_call released, so each return path below frees the call.
  const std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* failure = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(page), result, &failure);
  if (reply == nullptr) {
    reject_with(*call, failure->message);
    g_error_free(failure);
    return;
  }
  const char* kind = webkit_user_message_get_name(reply);
  if (g_strcmp0(kind, raw_message::kBytes) == 0) {
    auto buffer = bytes_of(*call, reply);
    if (buffer) {
      call_with(call->resolve, *buffer);
      // The promise now holds the buffer; this drops our own reference.
      g_object_unref(*buffer);
    } else {
      reject_with(*call, buffer.error());
    }
  } else if (auto text = text_parameter(reply); g_strcmp0(kind, raw_message::kError) == 0 && text) {
    reject_with(*call, *text);
  } else {
    reject_with(*call, kUnexpectedAnswer);  // a JSON answer too: this road is for raw bytes only
  }
  g_object_unref(reply);
}

// The promise's executor: runs at once, inside jsc_value_new_promise.
void start_call(JSCValue* resolve, JSCValue* reject, gpointer data) {
  // Points into raw_invoke's stack frame, so nothing that outlives this function may keep it.
  const auto& request = *static_cast<const Request*>(data);
  auto call = std::make_unique<PendingCall>(jsc_context_get_current(), resolve, reject);
  if (request.refusal) {
    reject_with(*call, *request.refusal);
    return;
  }
  WebKitWebPage* page = webkit_web_extension_get_page(request.target->extension, request.target->page_id);
  if (page == nullptr) {
    reject_with(*call, "The page is closing");
    return;
  }
  WebKitUserMessage* message = webkit_user_message_new(
      raw_message::kInvoke,
      g_variant_new(raw_message::kInvokeParameters, request.name.c_str(), request.arguments.c_str()));
  // From here on_reply owns the call. The floating message is taken over by the send.
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, call.release());
}

// A string argument as UTF-8 without NUL, which is all a GVariant string may
// hold; nullopt for anything else.
std::optional<std::string> string_argument(GPtrArray* arguments, guint index) {
  if (index >= arguments->len) return std::nullopt;
  auto* value = static_cast<JSCValue*>(g_ptr_array_index(arguments, index));
  // No conversion: a number or an object gives nullopt instead of its text form.
  if (!jsc_value_is_string(value)) return std::nullopt;
  // Fetched with its size so that a NUL inside shows: "a\0b" is 3 bytes here, where a C string
  // would end after "a".
  GBytes* bytes = jsc_value_to_string_as_bytes(value);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::optional<std::string> text;
  // Empty text is tested first, as its data pointer may be null.
  if (size == 0 ||
      (std::memchr(data, '\0', size) == nullptr && g_utf8_validate(data, static_cast<gssize>(size), nullptr))) {
    text.emplace(data != nullptr ? data : "", size);
  }
  g_bytes_unref(bytes);
  return text;
}

JSCValue* raw_invoke(GPtrArray* arguments, gpointer target) {
  Request request{static_cast<const Target*>(target), {}, {}, std::nullopt};
  auto name = string_argument(arguments, 0);
  auto json = string_argument(arguments, 1);
  if (name && json) {
    request.name = std::move(*name);
    request.arguments = std::move(*json);
  } else {
    // Reported through the promise, not thrown, so the page has one place to catch failures.
    request.refusal = "Invalid command arguments: a command name and JSON text are expected";
  }
  return jsc_value_new_promise(jsc_context_get_current(), start_call, &request);
}

}  // namespace

void install_raw_invoke(JSCContext* context, WebKitWebExtension* extension, guint64 page_id) {
  // Variadic, so a call with too few arguments still reaches raw_invoke. The engine deletes the
  // Target when it drops the function.
  JSCValue* function = jsc_value_new_function_variadic(
      context, kFunctionName, G_CALLBACK(raw_invoke), new Target{extension, page_id},
      [](gpointer target) { delete static_cast<Target*>(target); }, JSC_TYPE_VALUE);
  JSCValue* global = jsc_context_get_global_object(context);
  // Neither writable nor configurable: no script of the page replaces the road.
  jsc_value_object_define_property_data(global, kFunctionName, static_cast<JSCValuePropertyFlags>(0), function);
  g_object_unref(global);
  g_object_unref(function);
}

}  // namespace corvalane::web_extension
