// The ids of starter crates being downloaded and of those asked to stop.
#pragma once

#include "common/id_set.hpp"

namespace corvalane::starter_crates {

IdSet& active();     // ACTIVE: a second download of the same crate is refused
IdSet& cancelled();  // CANCELLED: looked up before every read of the archive

}  // namespace corvalane::starter_crates
