/*
 * Answers requests on the custom scheme through one entry point, handle_request, which splits them
 * by path: command paths must pass the caller checks before run_command sees them, while other
 * paths are looked up among the embedded assets. Both roads end in finish, which builds the
 * response with its status and headers. A command's answer may come later and from another thread,
 * so run_command holds a reference on the request until finish_reply has run on the main thread.
 */
#include "shell/scheme_handler.hpp"

#include <libsoup/soup.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/command_channel.hpp"
#include "assets/asset_table.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"

namespace corvalane::shell {

// The header's extern declaration, seen first, gives this constant external linkage; a
// namespace-scope const would otherwise be local to this source file.
const char kContentSecurityPolicy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; media-src 'self' blob: data:; "
    "connect-src 'self'; font-src 'self' data:; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

namespace {

// The analysis worker runs Essentia, whose generated bindings build their call wrappers
// with `new Function`. A worker takes its policy from its own script's response, so the
// evaluation is allowed there and nowhere else: the page itself still refuses it.
constexpr std::string_view kAnalysisWorkerPath = "/beat-worker.js";
// Kinds of source not listed here fall back to default-src, so unlike the page's policy this one
// admits no blob: or data: addresses.
constexpr char kAnalysisWorkerPolicy[] =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'unsafe-eval'; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

constexpr char kCommandPrefix[] = "/__cmd/";

void finish(WebKitURISchemeRequest* request, guint status, const char* content_type, std::string body,
            const char* policy = kContentSecurityPolicy) {
  // The body must outlive this call, because WebKit reads the stream afterwards. The string
  // therefore moves to the heap and is deleted by the free function when the last reference to the
  // bytes goes, which also spares copying a large body.
  auto* holder = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type);
  soup_message_headers_append(headers, "Content-Security-Policy", policy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not freed here; the response, stream
  // and bytes below are still ours to release.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// The status separates success from failure: JSON and bytes go out as 200, an error's text as 400.
void finish_reply(WebKitURISchemeRequest* request, Reply reply) {
  switch (reply.kind) {
    case Reply::Kind::json: finish(request, 200, "application/json", std::move(reply.body)); break;
    case Reply::Kind::bytes:
      finish(request, 200, "application/octet-stream",
             reply.sealed.fd ? sealed_content(reply.sealed) : std::move(reply.body));
      break;
    case Reply::Kind::error: finish(request, 400, "text/plain; charset=utf-8", std::move(reply.body)); break;
  }
}

// A request without a body gives an empty string. The read fills the whole buffer unless the
// stream ends, so a short read means the end: 20000 bytes come as 16384 and then 3616, while
// exactly 16384 need a second pass that gets 0.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return body;
  char buffer[16384];
  for (;;) {
    gsize got = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof buffer, &got, nullptr, nullptr) || got == 0) break;
    body.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  g_object_unref(stream);
  return body;
}

void serve_asset(WebKitURISchemeRequest* request, std::string_view path) {
  // Only the bare root is mapped to the index page. An unknown path and an entry that fails to
  // decompress both end in the 404 below.
  const assets::AssetEntry* entry = assets::find(path == "/" ? "/index.html" : path);
  auto bytes = entry != nullptr ? assets::decompress(*entry) : std::nullopt;
  if (!bytes) {
    finish(request, 404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  finish(request, 200, entry->mime, std::move(*bytes),
         path == kAnalysisWorkerPath ? kAnalysisWorkerPolicy : kContentSecurityPolicy);
}

void run_command(Shell& shell, WebKitURISchemeRequest* request, WebWindow& caller, std::string_view encoded_name) {
  // The view is not null-terminated, hence the copy. For example, plugin%3Aevent%7Cemit_to becomes
  // plugin:event|emit_to; a malformed escape yields null, which is turned into an empty name.
  gchar* decoded = g_uri_unescape_string(std::string(encoded_name).c_str(), nullptr);
  const std::string name = decoded != nullptr ? decoded : "";
  g_free(decoded);

  // An empty body means a command without arguments and leaves this empty object in place.
  Json arguments = Json::object();
  const std::string body = read_body(request);
  if (!body.empty()) {
    try {
      arguments = Json::parse(body);
    } catch (const std::exception& failure) {
      finish_reply(request, Reply::error(std::string("Invalid command arguments: ") + failure.what()));
      return;
    }
  }

  // Answers may come from any thread; the request is finished on the main one.
  g_object_ref(request);
  // The reference taken above is released only after the reply has been sent, so a command that
  // never answers keeps its request alive. The inner lambda is mutable so that the body can be
  // moved out of the capture instead of copied.
  Responder responder([request](Reply reply) {
    on_main_thread([request, reply = std::move(reply)]() mutable {
      finish_reply(request, std::move(reply));
      g_object_unref(request);
    });
  });
  if (name.starts_with("plugin:")) {
    run_shell_operation(shell, caller, name, arguments, std::move(responder));
    return;
  }
  // The responder is passed without a move because it is still needed to answer when the registry
  // reports that it has no such command.
  if (!shell.registry().dispatch_command(name, std::move(arguments), responder, caller.label)) {
    responder.answer(Reply::error(command_not_found(name)));
  }
}

void handle_request(WebKitURISchemeRequest* request, gpointer self) {
  Shell& shell = *static_cast<Shell*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !g_str_has_prefix(uri, (std::string(kOrigin) + "/").c_str())) {
    finish(request, 404, "text/plain; charset=utf-8", "Not found");
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  const std::string_view path = raw_path != nullptr ? raw_path : "/";
  if (!path.starts_with(kCommandPrefix)) {
    serve_asset(request, path);
    return;
  }
  // Commands answer only our own views showing our own page; anything else
  // is refused before a handler runs.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  WebWindow* caller = view != nullptr ? shell.window_by_view(view) : nullptr;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers != nullptr ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  // The null test comes first, so is_our_page is not called without a view. A missing Origin
  // header is accepted and leaves the decision to the view checks; one that is present must equal
  // our origin.
  if (caller == nullptr || !shell.is_our_page(view) || (origin != nullptr && g_strcmp0(origin, kOrigin) != 0)) {
    std::fprintf(stderr, "[shell] refused a command request from %s\n", origin != nullptr ? origin : "another page");
    finish(request, 403, "text/plain; charset=utf-8", "Command refused: not the console's page");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (g_strcmp0(method, "POST") != 0) {
    finish(request, 405, "text/plain; charset=utf-8", "Commands are sent with POST");
    return;
  }
  // sizeof counts the terminating null, so 8 - 1 = 7 characters are dropped and /__cmd/name leaves
  // name.
  run_command(shell, request, *caller, path.substr(sizeof kCommandPrefix - 1));
}

}  // namespace

void register_scheme(WebKitWebContext* context, Shell& shell) {
  // The shell is passed as a bare pointer with no destroy notify, so it must outlive the requests
  // of this context. Register before a view loads an address of the scheme.
  webkit_web_context_register_uri_scheme(context, kScheme, handle_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace corvalane::shell
