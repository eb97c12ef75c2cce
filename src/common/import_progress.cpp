/*
 * Builds import progress records, turns them into JSON and supplies the real clock, a steady one,
 * so changes to the system time do not disturb the spacing of records.
 */
#include "common/import_progress.hpp"

namespace corvalane {

OrderedJson to_json(const ImportProgress& progress) {
  OrderedJson json = OrderedJson::object();
  json["id"] = progress.id;
  json["crateName"] = progress.crate_name;
  json["received"] = progress.received;
  json["totalBytes"] = progress.total_bytes;
  json["state"] = progress.state;
  json["error"] = progress.error ? OrderedJson(*progress.error) : OrderedJson(nullptr);
  return json;
}

ImportProgress final_progress(std::string id, std::string crate_name, std::string message) {
  ImportProgress progress;
  progress.id = std::move(id);
  progress.crate_name = std::move(crate_name);
  // The comparison has to come before the next line, which moves the message away.
  progress.state = message == "cancelled" ? "cancelled" : "failed";
  progress.error = std::move(message);
  return progress;
}

SteadyClock real_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

}  // namespace corvalane
