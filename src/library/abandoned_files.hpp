// The start-up sweep of temporary files that a killed run left in the library.
#pragma once

namespace corvalane::library {

// Removes, from the library root and from each folder in it, the hidden
// temporary files (copies into a crate, order and job file replacements)
// that no running writer holds. Fails silently: a root that cannot be
// resolved or listed has nothing to sweep.
void remove_abandoned_temporaries();

}  // namespace corvalane::library
