#include "commands/settings_commands.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/app_bundle.hpp"
#include "reminders/reminder_schedule.hpp"
#include "settings/settings_json.hpp"
#include "settings/settings_reader.hpp"
#include "state/settings_writer.hpp"
#include "support/saturating.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

// A reminder delivered at most this long before its due time counts as the due one.
constexpr std::uint64_t kDeliverySlackMs = 5000;
// Enough steps for any interval the page can set; an interval that cannot advance stops here.
constexpr int kCatchUpSteps = 10'000;

Settings copy_current(AppState& state) {
  return *state.current_settings.lock_as(kSettingsCopyLock);
}

std::uint64_t clamp_count(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
  return std::clamp(value, low, high);
}

void correct_numbers(Settings& s) {
  constexpr std::uint64_t kMax = UINT64_MAX;
  s.downloads_age_days = clamp_count(s.downloads_age_days, 1, 3650);
  s.large_file_age_days = clamp_count(s.large_file_age_days, 1, 3650);
  s.keep_android_avds = clamp_count(s.keep_android_avds, 0, 20);
  s.large_file_min_bytes = clamp_count(s.large_file_min_bytes, 1'048'576, kMax);
  s.confirm_large_bytes = clamp_count(s.confirm_large_bytes, 1'073'741'824, kMax);
  s.reminder_interval_value = clamp_count(s.reminder_interval_value, 1, 365);
}

void correct_words(Settings& s) {
  const std::string_view unit = s.reminder_interval_unit;
  if (unit != "days" && unit != "weeks" && unit != "months") s.reminder_interval_unit = "days";
  const std::string_view appearance = s.appearance;
  if (appearance != "system" && appearance != "light" && appearance != "dark") {
    s.appearance = "dark";
  }
}

// Absolute entries only, sorted by their bytes, each once; stored exactly as sent. An entry
// holding a NUL byte names no path (the system would read it only up to the NUL, so "/\0/etc"
// would exclude everything) and goes like a relative one.
std::expected<void, std::string> correct_excluded_paths(Settings& s) {
  std::vector<std::string>& paths = s.excluded_paths;
  std::erase_if(paths, [](const std::string& path) {
    return !path.starts_with('/') || path.find('\0') != std::string::npos;
  });
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  if (paths.size() > kExcludedFolderLimit) return std::unexpected(std::string(kTooManyExcluded));
  // No folder of the system has a longer path; one that long could never be excluded.
  const bool too_long = std::any_of(paths.begin(), paths.end(), [](const std::string& path) {
    return path.size() > kExcludedPathBytesLimit;
  });
  if (too_long) return std::unexpected(excluded_path_too_long_message());
  return {};
}

bool reminders_differ(const Settings& a, const Settings& b) {
  return a.reminder_enabled != b.reminder_enabled ||
         a.reminder_interval_value != b.reminder_interval_value ||
         a.reminder_interval_unit != b.reminder_interval_unit ||
         a.reminder_next_at_ms != b.reminder_next_at_ms;
}

// The due time after whole intervals from `due`, once it is later than `now`.
std::uint64_t advance_past(std::uint64_t due, std::uint64_t now, const Settings& s) {
  for (int step = 0; step < kCatchUpSteps && due <= now; ++step) {
    due = next_reminder_at(due, s.reminder_interval_value, s.reminder_interval_unit);
  }
  if (due <= now) due = next_reminder_at(now, s.reminder_interval_value, s.reminder_interval_unit);
  return due;
}

}  // namespace

CommandResult get_settings_command(const CommandContext& context, NoArgs) {
  Settings settings = copy_current(*context.state);
  const std::uint64_t now = unix_now_ms();
  if (settings.reminder_enabled && settings.reminder_next_at_ms &&
      *settings.reminder_next_at_ms <= now && running_in_app_bundle()) {
    const std::uint64_t due = *settings.reminder_next_at_ms;
    const auto delivered = delivered_reminder_probe();
    // The system showed the due reminder: move on, so the page does not show it again.
    if (delivered && *delivered && sat_add(**delivered, kDeliverySlackMs) >= due) {
      settings.reminder_next_at_ms = advance_past(due, now, settings);
      (void)save_settings(*context.state, settings);  // the reply moves anyway
    }
  }
  return serialize_settings(settings);
}

std::expected<Settings, std::string> decode_set_settings(const CommandArgs& args) {
  const auto text = args.raw_json("settings");
  if (!text) return std::unexpected(text.error());
  auto settings = read_settings(*text);
  if (!settings) return std::unexpected(args.invalid("settings", settings.error().message));
  return std::move(*settings);
}

CommandResult set_settings_command(const CommandContext& context, Settings settings) {
  if (!settings.scan_safe && !settings.scan_rebuildable && !settings.scan_optional) {
    return std::unexpected(std::string(kNoScanTier));
  }
  correct_numbers(settings);
  correct_words(settings);
  if (auto kept = correct_excluded_paths(settings); !kept) return std::unexpected(kept.error());
  if (!settings.reminder_enabled) {
    settings.reminder_next_at_ms.reset();
  } else if (!settings.reminder_next_at_ms) {
    settings.reminder_next_at_ms = next_reminder_at(unix_now_ms(), settings.reminder_interval_value,
                                                    settings.reminder_interval_unit);
  }

  const bool reschedule = reminders_differ(copy_current(*context.state), settings);
  if (auto saved = save_settings(*context.state, settings); !saved) {
    return std::unexpected(os_error_text(saved.error()));
  }
  if (reschedule) (void)reschedule_reminders(settings);  // the saved record stands either way
  return serialize_settings(settings);
}

std::string excluded_path_too_long_message() {
  return fmt::format("An excluded folder's path can be at most {} bytes long",
                     kExcludedPathBytesLimit);
}

CommandResult serialize_settings(const std::expected<Settings, EngineError>& result) {
  if (!result) return std::unexpected(result.error().message());
  return settings_json(*result);
}

}  // namespace bw
