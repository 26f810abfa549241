#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// The user's configuration. The member initialisers are the defaults; the members are in the
// key order of the JSON form.
struct Settings {
  bool expert_mode = true;
  std::uint64_t downloads_age_days = 30;
  std::uint64_t keep_android_avds = 1;
  std::uint64_t large_file_min_bytes = 104857600;  // 100 MiB
  std::uint64_t large_file_age_days = 90;
  bool skip_delete_phrase = false;
  bool scan_safe = true;
  bool scan_rebuildable = true;
  bool scan_optional = true;
  std::vector<std::string> excluded_paths;
  bool confirm_large_items = true;
  std::uint64_t confirm_large_bytes = 5000000000;
  bool reminder_enabled = false;
  std::uint64_t reminder_interval_value = 14;
  std::string reminder_interval_unit = "days";
  std::optional<std::uint64_t> reminder_next_at_ms;
  std::string appearance = "dark";
  bool permission_setup_complete = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr std::size_t kSettingsFieldCount = 18;

// The JSON keys, field 1 first.
inline constexpr std::array<std::string_view, kSettingsFieldCount> kSettingsKeys = {
    "expert_mode",
    "downloads_age_days",
    "keep_android_avds",
    "large_file_min_bytes",
    "large_file_age_days",
    "skip_delete_phrase",
    "scan_safe",
    "scan_rebuildable",
    "scan_optional",
    "excluded_paths",
    "confirm_large_items",
    "confirm_large_bytes",
    "reminder_enabled",
    "reminder_interval_value",
    "reminder_interval_unit",
    "reminder_next_at_ms",
    "appearance",
    "permission_setup_complete",
};

// Older files name the reminder interval this way; it is read, never written.
inline constexpr std::string_view kReminderIntervalAlias = "reminder_interval_days";

Settings default_settings();

// The field number (1 to 18) that a JSON key names, the alias included; nullopt for any other
// key.
std::optional<std::size_t> settings_field_index(std::string_view key);

// Where settings.json lives: in the application's folder under the home folder (HOME, or "/"
// when HOME is unset).
std::filesystem::path settings_path();

}  // namespace bw
