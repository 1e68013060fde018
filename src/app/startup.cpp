#include "app/startup.hpp"

namespace vorlik::app {

std::shared_ptr<AppState> build_app_state() {
  auto state = std::make_shared<AppState>();
  state->settings = std::make_shared<SharedSettings>();
  state->settings->value = settings_from_environment("");
  state->login_env = std::make_shared<const Environment>();
  return state;
}

}  // namespace vorlik::app
