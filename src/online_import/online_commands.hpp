// The online search and import commands, as rows of the command registry.
#pragma once

#include <vector>

#include "app/command_registry.hpp"

namespace corvalane::online_import {

// search_online, preview_import, start_import, pause_import, cancel_import,
// resume_import and import_jobs, in registry order.
std::vector<CommandRow> commands();

}  // namespace corvalane::online_import
