// A process-wide set of ids behind its own lock, held only for one insertion,
// look-up or removal (the cancel sets and the running downloads).
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace corvalane {

class IdSet {
 public:
  // False when the id was there already.
  bool insert(std::string_view id) {
    std::lock_guard guard(lock_);
    return ids_.emplace(id).second;
  }
  bool contains(std::string_view id) const {
    std::lock_guard guard(lock_);
    return ids_.find(std::string(id)) != ids_.end();
  }
  void erase(std::string_view id) {
    std::lock_guard guard(lock_);
    ids_.erase(std::string(id));
  }

 private:
  mutable std::mutex lock_;
  std::set<std::string> ids_;
};

}  // namespace corvalane
