// Making a crate folder that no one else is making at the same moment. Folder
// imports, starter crates and the first run's learning crate all create their
// crates here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace corvalane::library {

enum class CrateNaming {
  exact,      // the name itself; a folder already there fails the call
  next_free,  // the name, then the name with "-1", "-2" … until one is free
};

struct NewCrate {
  std::string name;
  std::filesystem::path folder;
};

// Creates root/name with one mkdir, which never takes a folder that exists
// (a folder made meanwhile by anyone else counts as taken), so two callers
// never share a crate and a caller that fails can remove its own folder
// without touching someone else's. `name` must already be a valid crate name.
// Fails with the system's text.
Result<NewCrate> create_new_crate(const std::filesystem::path& root, std::string_view name, CrateNaming naming);

// Gives `prepared`, a folder made in the root under a hidden name, the crate
// name (naming as for create_new_crate) by a rename that never replaces
// anything, so the crate appears with whatever `prepared` already holds.
Result<NewCrate> place_new_crate(const std::filesystem::path& root, const std::filesystem::path& prepared,
                                 std::string_view name, CrateNaming naming);

// Removes a crate that create_new_crate made, with all it holds (errors
// ignored): the undo of an import that failed.
void remove_new_crate(const NewCrate& crate);

}  // namespace corvalane::library
