// What downloads leave in a crate's hidden partial folder: raw downloads that
// "--continue" resumes, and conversions that must never be taken for done.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "online_import/import_job.hpp"

namespace corvalane::online_import {

// After a run that did not finish (stopped, failed, or cut by a kill): its
// converted output goes, so that the next run converts again instead of
// taking a truncated file for a finished one. Raw downloads stay.
void remove_unfinished_conversions(const std::filesystem::path& crate_folder, std::string_view item_id);

// After a finished item: its partial folder goes, and the crate's partial
// folder with it once empty.
void remove_partial_folder(const std::filesystem::path& crate_folder, std::string_view item_id);

// At start-up, before any worker runs: unfinished conversions of the items
// still to come, and the partial folders of finished ones.
void sweep_partial_downloads(const std::filesystem::path& library, const std::vector<ImportJob>& jobs);

}  // namespace corvalane::online_import
