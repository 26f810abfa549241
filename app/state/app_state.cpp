#include "state/app_state.hpp"

#include <utility>

namespace bw {

AppState::AppState(Settings settings)
    : jobs(std::make_shared<JobRegistry>()), current_settings(kSettingsLock, std::move(settings)) {}

}  // namespace bw
