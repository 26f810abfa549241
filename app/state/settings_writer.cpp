#include "state/settings_writer.hpp"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "settings/global_settings.hpp"
#include "settings/settings_json.hpp"
#include "storage/file_lock.hpp"
#include "storage/json_file.hpp"
#include "storage/whole_file.hpp"

namespace bw {
namespace {

// Held across the file write and both replacements; taken before the settings lock.
constexpr std::string_view kSettingsFileLock = "settings file lock";

}  // namespace

std::expected<void, std::error_code> save_settings(AppState& state, Settings settings) {
  const std::filesystem::path path = settings_path();
  // The folder first, so that the lock file beside the settings can be made.
  (void)create_parent_folder(path);
  const auto serialised = lock_file(path, kSettingsFileLock);
  if (auto written = write_json_file(path, settings_json_value(settings)); !written) {
    return written;
  }
  replace_settings(settings);
  {
    auto current = state.current_settings.lock();
    *current = std::move(settings);
  }
  return {};
}

}  // namespace bw
