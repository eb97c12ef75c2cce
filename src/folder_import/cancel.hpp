// Folder imports whose cancellation was asked for.
#pragma once

#include "common/id_set.hpp"

namespace corvalane::folder_import {

// CANCELLED: cancel_folder_import inserts, the copy looks before each file,
// the import's command removes its own id when it ends.
IdSet& cancelled();

}  // namespace corvalane::folder_import
