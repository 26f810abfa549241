#include "startup/startup_state.hpp"

#include "settings/global_settings.hpp"
#include "settings/settings_reader.hpp"

namespace bw {

std::shared_ptr<AppState> load_startup_state() {
  Settings settings = load_settings();
  replace_settings(settings);
  return std::make_shared<AppState>(std::move(settings));
}

}  // namespace bw
