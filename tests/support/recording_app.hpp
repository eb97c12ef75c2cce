// An application handle that keeps every event it is asked to send.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/json_text.hpp"

namespace corvalane::testing {

class RecordingApp final : public AppHandle {
 public:
  struct Event {
    std::string name;
    std::string payload;
  };

  // Called with each payload as it is sent, on the sending thread.
  std::function<void(const Json& payload)> on_emit;

  Status emit(std::string_view event, std::string payload) override {
    {
      std::lock_guard guard(lock_);
      events_.push_back({std::string(event), payload});
    }
    if (on_emit) on_emit(Json::parse(payload));
    return {};
  }
  std::filesystem::path resource_dir() const override { return "."; }
  std::filesystem::path data_dir() const override { return "."; }

  std::vector<Event> events() const {
    std::lock_guard guard(lock_);
    return events_;
  }
  std::vector<Json> payloads() const {
    std::vector<Json> out;
    for (const auto& event : events()) out.push_back(Json::parse(event.payload));
    return out;
  }

 private:
  mutable std::mutex lock_;
  std::vector<Event> events_;
};

}  // namespace corvalane::testing
