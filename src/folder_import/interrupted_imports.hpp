// The start-up pass over folder imports that a killed or powered-off run cut
// short: each is finished when all its files were in, else undone.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvalane::folder_import {

// Looks for import journals in every folder of the library root. An import
// whose files were all copied gets its order file written; any other loses
// exactly the files it wrote, and a crate it made goes with them when
// nothing else is in it. Journals another running process holds are left
// alone. Returns one line per import dealt with, also written to stderr.
std::vector<std::string> recover_interrupted_imports(const std::filesystem::path& root);

// The same for the library root of this user; nothing when it has none.
std::vector<std::string> recover_interrupted_imports();

}  // namespace corvalane::folder_import
