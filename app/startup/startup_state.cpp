/*
 * Clears abandoned temporaries in the support folder, loads the settings, installs a copy for the
 * engine and moves the original into a fresh AppState.
 */
#include "startup/startup_state.hpp"

#include "settings/global_settings.hpp"
#include "settings/settings_reader.hpp"
#include "storage/whole_file.hpp"
#include "support/home.hpp"

namespace bw {

std::shared_ptr<AppState> load_startup_state() {
  remove_abandoned_temporaries_in(app_support_dir());
  Settings settings = load_settings();
  replace_settings(settings);
  return std::make_shared<AppState>(std::move(settings));
}

}  // namespace bw
