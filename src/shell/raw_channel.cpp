#include "shell/raw_channel.hpp"

#include <fcntl.h>

#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_channel.hpp"
#include "common/sealed_memfd.hpp"
#include "common/system_error.hpp"
#include "common/utf8.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "web_extension/raw_message.hpp"

namespace corvalane::shell {
namespace {

// A reply ready to send, built off the main thread so that copying a large
// answer does not stall the windows.
struct Prepared {
  Prepared(const char* kind, std::string text) : kind(kind), text(std::move(text)) {}
  Prepared(int fd, std::uint64_t length) : kind(raw_message::kBytes), fd(fd), length(length) {}
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;
  ~Prepared() {
    if (fd >= 0) ::close(fd);  // never sent: the loop ended first
  }

  const char* kind;
  std::string text;          // the JSON or error text
  int fd = -1;               // bytes: the sealed memfd, owned until sent
  std::uint64_t length = 0;  // bytes: its length
};

std::shared_ptr<Prepared> prepare(Reply reply) {
  switch (reply.kind) {
    case Reply::Kind::bytes: {
      if (reply.sealed.fd) {
        // Already sealed by its producer: handed on as it is.
        const int copy = ::fcntl(reply.sealed.fd->get(), F_DUPFD_CLOEXEC, 0);
        if (copy < 0) return std::make_shared<Prepared>(raw_message::kError, system_error_text(errno));
        return std::make_shared<Prepared>(copy, reply.sealed.size);
      }
      auto fd = sealed_memfd(reply.body);
      if (!fd) return std::make_shared<Prepared>(raw_message::kError, fd.error());
      return std::make_shared<Prepared>(*fd, reply.body.size());
    }
    case Reply::Kind::json: return std::make_shared<Prepared>(raw_message::kJson, std::move(reply.body));
    case Reply::Kind::error: break;
  }
  return std::make_shared<Prepared>(raw_message::kError, std::move(reply.body));
}

void send(WebKitUserMessage* message, Prepared& prepared) {
  WebKitUserMessage* reply = nullptr;
  if (prepared.fd >= 0) {
    GUnixFDList* files = g_unix_fd_list_new_from_array(&prepared.fd, 1);  // takes the descriptor
    prepared.fd = -1;
    reply = webkit_user_message_new_with_fd_list(prepared.kind, g_variant_new_uint64(prepared.length), files);
    g_object_unref(files);
  } else {
    // A GVariant string must be UTF-8; an error text may quote a file name that is not.
    reply = webkit_user_message_new(prepared.kind, g_variant_new_string(lossy_utf8(prepared.text).c_str()));
  }
  webkit_user_message_send_reply(message, reply);  // sinks the floating reply
}

void answer_now(WebKitUserMessage* message, std::string error_text) {
  Prepared prepared(raw_message::kError, std::move(error_text));
  send(message, prepared);
}

gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  if (g_strcmp0(webkit_user_message_get_name(message), raw_message::kInvoke) != 0) return FALSE;
  Shell& shell = *static_cast<Shell*>(self);
  // The same rule as the scheme's commands: our own views showing our own
  // page, checked before any handler runs.
  if (shell.window_by_view(view) == nullptr || !shell.is_our_page(view)) {
    answer_now(message, "Command refused: not the console's page");
    return TRUE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(raw_message::kInvokeParameters))) {
    answer_now(message, "Invalid command arguments: a command name and JSON text are expected");
    return TRUE;
  }
  const char* name_text = nullptr;
  const char* body = nullptr;
  g_variant_get(parameters, "(&s&s)", &name_text, &body);
  const std::string name = name_text;

  Json arguments = Json::object();
  if (*body != '\0') {
    try {
      arguments = Json::parse(body);
    } catch (const std::exception& failure) {
      answer_now(message, std::string("Invalid command arguments: ") + failure.what());
      return TRUE;
    }
  }

  // Answers may come from any thread: the memfd is written there, the reply
  // sent from the main thread.
  g_object_ref(message);
  Responder responder([message](Reply reply) {
    on_main_thread([message, prepared = prepare(std::move(reply))] {
      send(message, *prepared);
      g_object_unref(message);
    });
  });
  if (!shell.registry().dispatch_command(name, std::move(arguments), responder, shell.window_by_view(view)->label)) {
    responder.answer(Reply::error(command_not_found(name)));
  }
  return TRUE;
}

}  // namespace

void connect_raw_channel(WebKitWebView* view, Shell& shell) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_message), &shell);
}

}  // namespace corvalane::shell
