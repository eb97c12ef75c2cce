// Copying the collected files into a crate: unique names, progress records,
// cancellation, rollback and the crate's order at the end.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "common/import_progress.hpp"
#include "common/result.hpp"
#include "folder_import/collect.hpp"
#include "folder_import/import_journal.hpp"

namespace corvalane::folder_import {

using ProgressSink = std::function<void(const ImportProgress&)>;

// A record at most this often while copying, besides the first and the last.
inline constexpr std::chrono::milliseconds kProgressInterval{200};

// Copies `sources` into `crate_folder` under names not yet taken there (any
// letter case), "Intro (2).mp3" after "Intro.mp3", and extends the crate's
// order with them. On cancellation or failure every file it copied is
// removed again. `crate_name` is what the records show. A hidden journal in
// the crate lists the copies while the import runs (see ImportJournal).
Result<std::size_t> copy_files(const SourceList& sources, const std::filesystem::path& crate_folder,
                               const std::string& crate_name, const std::string& id, const ProgressSink& progress,
                               const SteadyClock& clock);

// The same, noting each file in `journal` (which the caller ends); a journal
// that cannot be written ends the copy like a failed copy.
Result<std::size_t> copy_files(const SourceList& sources, const std::filesystem::path& crate_folder,
                               const std::string& crate_name, const std::string& id, const ProgressSink& progress,
                               const SteadyClock& clock, ImportJournal& journal);

// Splits a file name at its last "." into stem and suffix (".mp3"); a leading
// "." does not start an extension.
std::pair<std::string, std::string> split_extension(const std::string& name);

}  // namespace corvalane::folder_import
