// The user's home folder, shared by the library root and the data folder.
#pragma once

#include <filesystem>
#include <optional>

namespace corvalane {

// HOME when it is set and not empty, else the home the user database gives
// the current user; nothing when neither names one.
std::optional<std::filesystem::path> home_folder();

}  // namespace corvalane
