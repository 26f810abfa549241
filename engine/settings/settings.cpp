#include "settings/settings.hpp"

#include "support/home.hpp"

namespace bw {
namespace {

constexpr std::size_t kReminderIntervalField = 14;
static_assert(kSettingsKeys[kReminderIntervalField - 1] == "reminder_interval_value");

}  // namespace

Settings default_settings() { return Settings{}; }

std::optional<std::size_t> settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kSettingsKeys.size(); ++i) {
    if (kSettingsKeys[i] == key) return i + 1;
  }
  if (key == kReminderIntervalAlias) return kReminderIntervalField;
  return std::nullopt;
}

std::filesystem::path settings_path() { return app_support_dir() / "settings.json"; }

}  // namespace bw
