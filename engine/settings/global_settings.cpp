#include "settings/global_settings.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace bw {
namespace {

struct SettingsCell {
  std::shared_mutex lock;
  Settings value = default_settings();
};

// The current settings: built on first use from the defaults, lives for the process.
SettingsCell& current_settings_cell() {
  static SettingsCell cell;
  return cell;
}

}  // namespace

Settings settings_snapshot() {
  SettingsCell& cell = current_settings_cell();
  std::shared_lock lock(cell.lock);
  return cell.value;
}

void replace_settings(Settings settings) {
  SettingsCell& cell = current_settings_cell();
  {
    std::unique_lock lock(cell.lock);
    std::swap(cell.value, settings);
  }
  // The old record is freed here, after the lock is released.
}

}  // namespace bw
