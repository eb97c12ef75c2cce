// Track commands: delete, rename, copy or move to another crate, reorder, read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/sealed_memfd.hpp"

namespace corvalane::library {

Status delete_track(std::string_view crate_name, std::string_view track);
Result<std::string> rename_track(std::string_view crate_name, std::string_view track, std::string_view new_name);

enum class Transfer { copy, move };
Result<std::string> transfer_track(std::string_view source_crate, std::string_view target_crate, std::string_view track,
                                   Transfer how);

Status reorder_tracks(std::string_view crate_name, const std::vector<std::string>& tracks);

// root / crate / track for an audio track, names checked ("Invalid crate or track
// name", "Unsupported audio file"); whether the file exists is not.
Result<std::filesystem::path> audio_track_path(std::string_view crate_name, std::string_view track);

// The whole file's bytes.
Result<std::string> read_track(std::string_view crate_name, std::string_view track);

// The same, copied by the kernel into a sealed memfd: the form the command
// answers with, so a large file reaches the page without a copy here.
Result<SealedBytes> read_track_sealed(std::string_view crate_name, std::string_view track);

}  // namespace corvalane::library
