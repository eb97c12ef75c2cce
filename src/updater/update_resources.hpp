// The page's handles on updater objects: numbered resources ("rid") for an
// offered update and for a downloaded, verified package. The shell owns one
// table and touches it from the main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

#include "common/result.hpp"
#include "updater/update_check.hpp"

namespace corvalane::updater {

using Rid = std::uint32_t;

// Shared, so a worker thread can keep using one after the page closed it.
using UpdateHandle = std::shared_ptr<const OfferedUpdate>;
using PackageHandle = std::shared_ptr<const std::string>;

class UpdateResources {
 public:
  Rid add_update(UpdateHandle update) { return add(std::move(update)); }
  Rid add_package(PackageHandle package) { return add(std::move(package)); }

  Result<UpdateHandle> update(Rid rid) const { return get<UpdateHandle>(rid, "the resource is not an update"); }
  Result<PackageHandle> package(Rid rid) const {
    return get<PackageHandle>(rid, "the resource is not a downloaded update");
  }

  // False when no resource has that number.
  bool close(Rid rid) { return entries_.erase(rid) > 0; }

 private:
  using Entry = std::variant<UpdateHandle, PackageHandle>;

  Rid add(Entry entry) {
    const Rid rid = next_++;
    entries_.emplace(rid, std::move(entry));
    return rid;
  }

  template <class T>
  Result<T> get(Rid rid, const char* wrong_kind) const {
    const auto it = entries_.find(rid);
    if (it == entries_.end()) return Error{"resource not found"};
    if (const T* found = std::get_if<T>(&it->second)) return *found;
    return Error{wrong_kind};
  }

  std::map<Rid, Entry> entries_;
  Rid next_ = 1;
};

}  // namespace corvalane::updater
