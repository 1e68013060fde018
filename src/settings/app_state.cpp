/*
 * Hands out the shared application state: settings as a copy made under the read lock, the login
 * environment by reference.
 */
#include "settings/app_state.hpp"

#include <mutex>

namespace vorlik::settings {

EffectiveSettings settings_snapshot(const SharedSettings& settings) {
  std::shared_lock lock(settings.lock);
  return settings.value;
}

EffectiveSettings settings_snapshot(const AppState& state) {
  return settings_snapshot(*state.settings);
}

const Environment& login_environment(const AppState& state) {
  // Static, so the returned reference stays valid after the call.
  static const Environment none;
  return state.login_env ? *state.login_env : none;
}

}  // namespace vorlik::settings
