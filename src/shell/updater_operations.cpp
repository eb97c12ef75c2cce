/*
 * Carries an update through page calls joined by numbers: a check stores the offer and returns its
 * rid, a download takes that rid and returns one for the fetched package, and an install takes
 * both. Arguments and stored resources are read first, then a pool task is posted with copies of
 * what it needs. The task leaves the resource table alone and posts a second closure back for that
 * and for the answer. Both closures hold the responder, so it sits in a shared pointer.
 */
#include "shell/updater_operations.hpp"

#include <cstdint>
#include <memory>
#include <optional>

#include "app/command_args.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell.hpp"
#include "shell/shell_operations.hpp"
#include "updater/executable_install.hpp"
#include "updater/update_check.hpp"
#include "updater/update_download.hpp"

namespace corvalane::shell {
namespace {

using SharedResponder = std::shared_ptr<Responder>;

// Read from the built-in configuration on every call. The TLS trust stays
// the system's: nothing in the application can change it.
updater::UpdaterSettings settings_of(const Shell& shell) {
  const auto& config = shell.context().config;
  updater::UpdaterSettings settings;
  settings.endpoint = std::string(config.updater.endpoint);
  settings.public_key = std::string(config.updater.public_key);
  settings.current_version = std::string(config.version_text);
  return settings;
}

Result<updater::Rid> read_rid(const Json& arguments, const char* key, std::string_view name) {
  auto rid = args::read_arg<std::uint32_t>(arguments, key, name);
  if (!rid) return std::move(rid).take_error();
  return static_cast<updater::Rid>(*rid);
}

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// The progress channel's events go to the calling window only.
class ProgressEvents {
 public:
  ProgressEvents(Shell& shell, std::string label, std::string event)
      : shell_(shell), label_(std::move(label)), event_(std::move(event)) {}

  void send(const OrderedJson& payload) const {
    // The payload becomes text on the calling thread, and label and event are copied: the closure
    // may run after the download task and this object are gone.
    on_main_thread([&shell = shell_, label = label_, event = event_, text = json_text(payload)] {
      shell.emit_to(label, event, text);
    });
  }

 private:
  Shell& shell_;
  std::string label_;
  std::string event_;
};

// Three answers are possible: an error, null when there is no update, or an object for the offer.
// Only the last adds to the resource table.
void check(Shell& shell, const WebWindow&, const Json&, std::string_view, Responder responder) {
  auto answer = std::make_shared<Responder>(std::move(responder));
  shell.runtime().blocking.post([&shell, settings = settings_of(shell), answer] {
    auto found = updater::check_for_update(settings);
    on_main_thread([&shell, found = std::move(found), current = settings.current_version, answer]() mutable {
      if (!found) return answer->answer(Reply::error(found.error()));
      if (!found->has_value()) return answer->answer(Reply::json("null"));
      auto update = std::make_shared<const updater::OfferedUpdate>(std::move(**found));
      OrderedJson out = OrderedJson::object();
      out["rid"] = shell.update_resources().add_update(update);
      out["currentVersion"] = current;
      out["version"] = update->version;
      out["date"] = optional_text(update->pub_date);
      out["body"] = optional_text(update->notes);
      out["rawJson"] = update->raw;
      answer->answer(Reply::json(json_text(out)));
    });
  });
}

// An error means a wrong type or a refused name; a success holding nothing means onEvent was
// missing or null, so the download runs without progress. "dl/7" comes back as a name, while "dl
// 7" with its space fails before anything is fetched.
Result<std::optional<std::string>> read_event_name(const Json& arguments, std::string_view name) {
  const auto it = arguments.find("onEvent");
  if (it == arguments.end() || it->is_null()) return std::optional<std::string>{};
  auto event = args::read_arg<std::string>(arguments, "onEvent", name);
  if (!event) return std::move(event).take_error();
  if (!valid_event_name(*event)) return Error{"invalid event name"};
  return std::optional<std::string>(std::move(*event));
}

void download(Shell& shell, const WebWindow& caller, const Json& arguments, std::string_view name,
              Responder responder) {
  // These checks answer through the responder directly, so they must stay above the line that
  // moves it into the shared pointer.
  auto rid = read_rid(arguments, "rid", name);
  if (!rid) return responder.answer(Reply::error(rid.error()));
  auto event = read_event_name(arguments, name);
  if (!event) return responder.answer(Reply::error(event.error()));
  auto update = shell.update_resources().update(*rid);
  if (!update) return responder.answer(Reply::error(update.error()));

  std::optional<ProgressEvents> events;
  // Tests whether a name was given, not what it holds; without one, both callbacks below stay
  // unset.
  if (*event) events.emplace(shell, caller.label, **event);
  auto answer = std::make_shared<Responder>(std::move(responder));
  shell.runtime().blocking.post([&shell, settings = settings_of(shell), update = *update, events, answer] {
    // The callbacks refer to the task's own sender by reference, so they must not be kept beyond
    // this task.
    net::DownloadProgress progress;
    if (events) {
      progress.started = [&events](std::optional<std::int64_t> length) {
        events->send({{"event", "Started"},
                      {"data", {{"contentLength", length ? OrderedJson(*length) : OrderedJson(nullptr)}}}});
      };
      progress.chunk = [&events](std::size_t length) {
        events->send({{"event", "Progress"}, {"data", {{"chunkLength", length}}}});
      };
    }
    auto bytes = updater::download_update(settings, *update, progress);
    // Sent only on success and posted before the answer; a failed download is reported by its
    // error answer alone.
    if (bytes && events) events->send({{"event", "Finished"}});
    // A shared pointer keeps the package from being copied with the closure, and a null one tells
    // the main-thread step that the download failed.
    auto package = bytes ? std::make_shared<const std::string>(std::move(*bytes)) : nullptr;
    std::string failure = bytes ? std::string() : bytes.error();
    on_main_thread([&shell, package, failure, answer] {
      if (!package) return answer->answer(Reply::error(failure));
      // The answer is the bare number: a package stored as 7 answers 7, which install then expects
      // as bytesRid.
      answer->answer(Reply::json(std::to_string(shell.update_resources().add_package(package))));
    });
  });
}

void install(Shell& shell, const WebWindow&, const Json& arguments, std::string_view name, Responder responder) {
  auto update_rid = read_rid(arguments, "updateRid", name);
  if (!update_rid) return responder.answer(Reply::error(update_rid.error()));
  auto bytes_rid = read_rid(arguments, "bytesRid", name);
  if (!bytes_rid) return responder.answer(Reply::error(bytes_rid.error()));
  auto update = shell.update_resources().update(*update_rid);
  if (!update) return responder.answer(Reply::error(update.error()));
  auto package = shell.update_resources().package(*bytes_rid);
  if (!package) return responder.answer(Reply::error(package.error()));

  auto answer = std::make_shared<Responder>(std::move(responder));
  shell.runtime().blocking.post([&shell, public_key = std::string(shell.context().config.updater.public_key),
                                 executable = shell.options().executable, update = *update, package = *package,
                                 bytes_rid = *bytes_rid, answer] {
    // The page supplies only numbers: signature and bytes come from the stored resources, the key
    // from the configuration and the path from the shell's options.
    auto installed = updater::install_update(public_key, update->signature, *package, executable);
    std::string failure = installed ? std::string() : installed.error();
    on_main_thread([&shell, ok = installed.ok(), failure, bytes_rid, answer] {
      // Returns before the close, so after a failure the package keeps its number and can be
      // installed again without a new download.
      if (!ok) return answer->answer(Reply::error(failure));
      // The package is in place: the page's handle forgets it.
      shell.update_resources().close(bytes_rid);
      answer->answer(Reply::json("null"));
    });
  });
}

// Needs no pool task, so it answers at once; a number the table cannot close is an error, not a
// silent success.
void close_resource(Shell& shell, const WebWindow&, const Json& arguments, std::string_view name, Responder responder) {
  auto rid = read_rid(arguments, "rid", name);
  if (!rid) return responder.answer(Reply::error(rid.error()));
  if (!shell.update_resources().close(*rid)) return responder.answer(Reply::error("resource not found"));
  responder.answer(Reply::json("null"));
}

}  // namespace

const std::map<std::string_view, AnsweringOperation>& updater_operations() {
  // Built on the first call and kept. The keys are views of string literals, which last as long as
  // the program; a key made from a temporary string would dangle.
  static const std::map<std::string_view, AnsweringOperation> table = {
      {"plugin:updater|check", check},
      {"plugin:updater|download", download},
      {"plugin:updater|install", install},
      {"plugin:resources|close", close_resource},
  };
  return table;
}

}  // namespace corvalane::shell
