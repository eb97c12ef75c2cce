// The one folder under which every crate lives.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace corvalane {

// The user's Music folder joined with "Corvalane Crates", created with any
// missing parents on every call (nothing is cached, so a root removed while
// the console runs comes back empty). The home folder is HOME when set and
// not empty, else the user database's entry.
Result<std::filesystem::path> root();

}  // namespace corvalane
