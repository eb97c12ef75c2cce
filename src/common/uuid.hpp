// Random version-4 UUIDs in their hyphenated lower-case text form.
#pragma once

#include <string>

namespace corvalane {

// "1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633b": 36 characters.
std::string random_uuid();

}  // namespace corvalane
