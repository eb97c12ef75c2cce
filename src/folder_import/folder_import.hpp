// Folder import: a folder becomes a new crate, or folders and files are added
// to a crate that exists. Progress goes out as ImportProgress records on
// "corvalane-starter-crate" under an id "folder-" + a random UUID.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/free_space.hpp"
#include "common/result.hpp"
#include "folder_import/copy_files.hpp"

namespace corvalane::folder_import {

// What the work may use besides the library root; tests put in their own.
struct ImportEnvironment {
  FreeSpaceQuery free_space = available_bytes;
  SteadyClock clock = real_clock();
};

// The work of import_folder: a new crate named after `folder` (or
// "Imported"), created exclusively, removed again if the copy fails.
Result<std::string> new_crate_from_folder(const std::string& folder, const std::filesystem::path& root,
                                          const std::string& id, const ProgressSink& progress,
                                          const ImportEnvironment& environment = {});

// The work of add_to_crate: copies into the crate named `crate_name`.
Result<std::size_t> add_to_existing_crate(const std::vector<std::string>& paths, const std::filesystem::path& root,
                                          const std::string& crate_name, const std::string& id,
                                          const ProgressSink& progress, const ImportEnvironment& environment = {});

// The commands. Each import has its own id; a failure sends one final
// "failed" or "cancelled" record before the command answers.
Result<std::string> import_folder(AppHandle& app, const std::string& path, const ImportEnvironment& environment = {});
Result<std::uint64_t> add_to_crate(AppHandle& app, const std::string& crate_name, const std::vector<std::string>& paths,
                                   const ImportEnvironment& environment = {});
Status cancel_folder_import(const std::string& id);

// "folder-" and a fresh version-4 UUID.
std::string new_import_id();

}  // namespace corvalane::folder_import
