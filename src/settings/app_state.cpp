#include "settings/app_state.hpp"

#include <mutex>

namespace vorlik::settings {

EffectiveSettings settings_snapshot(const AppState& state) {
  std::shared_lock lock(state.settings->lock);
  return state.settings->value;
}

}  // namespace vorlik::settings
