// Crate commands and the change stamp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_text.hpp"
#include "common/result.hpp"

namespace corvalane::library {

// A crate as shown to the page: list_crates fills both fields with lossy text, so they may differ
// from the names on disk.
struct CrateInfo {
  std::string name;
  std::vector<std::string> tracks;
};

OrderedJson to_json(const CrateInfo& crate);

Result<std::vector<CrateInfo>> list_crates();
Result<std::vector<std::string>> list_live_tracks();
Result<std::string> create_crate(std::string_view name);
Result<std::string> rename_crate(std::string_view crate_name, std::string_view new_name);
Status delete_crate(std::string_view crate_name);
// Changes with folder paths and modification times; editing a file's content in place leaves it
// the same.
Result<std::uint64_t> library_stamp();

}  // namespace corvalane::library
