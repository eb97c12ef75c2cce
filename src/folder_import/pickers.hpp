// The open dialogs through which the page chooses what to import.
#pragma once

#include "app/command_registry.hpp"

namespace corvalane::folder_import {

// "Choose tracks": several audio files; answers their paths, or null when dismissed.
void pick_music_files(CommandContext& context, Responder responder);

// "Choose a folder of music": answers its path, or null when dismissed.
void pick_music_folder(CommandContext& context, Responder responder);

}  // namespace corvalane::folder_import
