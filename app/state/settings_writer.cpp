#include "state/settings_writer.hpp"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "settings/global_settings.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_reader.hpp"
#include "storage/file_lock.hpp"
#include "storage/json_file.hpp"
#include "storage/unreadable_file.hpp"
#include "storage/whole_file.hpp"

namespace bw {
namespace {

// Held across the file write and both replacements; taken before the settings lock.
constexpr std::string_view kSettingsFileLock = "settings file lock";

}  // namespace

std::expected<void, std::error_code> save_settings(AppState& state, Settings settings) {
  const std::filesystem::path path = settings_path();
  // The folder first, so that the lock file beside the settings can be made.
  if (auto created = create_parent_folder(path); !created) return created;
  const auto serialised = lock_file(path, kSettingsFileLock);
  const bool replaces_unreadable = read_settings_file(path).unreadable;
  if (auto written = write_data_file(serialised, path, pretty_json(settings_json_value(settings)),
                                     replaces_unreadable);
      !written) {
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
