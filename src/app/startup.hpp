#pragma once

#include <memory>

#include "app/app_state.hpp"

namespace vorlik::app {

// The application state as the start-up road builds it, shared by the window and the
// test host. For now: the settings from the environment; the database, the captured
// login environment and the stored provider values join it as they land.
std::shared_ptr<AppState> build_app_state();

}  // namespace vorlik::app
