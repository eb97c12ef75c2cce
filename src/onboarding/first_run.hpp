// The first start of the console on a data folder: a library that holds no
// crate of the user's gets the learning crate, and the onboarding state says
// whether the page runs its "Get started" guide.
#pragma once

#include "app/app_handle.hpp"

namespace corvalane::onboarding {

// Called at every start, before the main window opens; acts only while the
// data folder has no onboarding state. Never fails: problems go to the
// standard error stream as "[onboarding] …" lines.
void first_run(const AppHandle& app);

}  // namespace corvalane::onboarding
