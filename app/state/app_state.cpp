#include "state/app_state.hpp"

#include <utility>

#include "registry/category_registry.hpp"
#include "time/utc_time.hpp"

namespace bw {

AppState::AppState(Settings settings)
    : AppState(std::move(settings), Sources{build_category_registry, utc_now}) {}

AppState::AppState(Settings settings, Sources sources)
    : build_categories(std::move(sources.categories)),
      jobs(std::make_shared<JobRegistry>()),
      confirm_store(std::move(sources.clock)),
      current_settings(kSettingsLock, std::move(settings)) {}

CategoryPtr AppState::find_category(std::string_view id) const {
  return find_category_in(build_categories(), id);
}

}  // namespace bw
