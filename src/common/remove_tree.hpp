// Removing a folder this process made, with everything in it.
#pragma once

#include <filesystem>

namespace corvalane {

// Removes `path` and all it holds, never through a link (a link is removed,
// not what it names). Folders that deny listing or removal, as an unpacked
// archive may leave them, are opened up for the owner and tried again.
// Failures are ignored: there is nothing better to do with them.
void remove_tree(const std::filesystem::path& path);

}  // namespace corvalane
