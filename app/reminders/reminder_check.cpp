#include "reminders/reminder_check.hpp"

#include "platform/app_bundle.hpp"
#include "reminders/notification_permission.hpp"
#include "reminders/reminder_schedule.hpp"
#include "state/settings_writer.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

Settings copy_settings(AppState& state) {
  return *state.current_settings.lock_as(kSettingsCopyLock);
}

}  // namespace

void reminder_check(std::shared_ptr<AppState> state) {
  const Settings first = copy_settings(*state);
  if (!first.reminder_enabled) {
    (void)reschedule_reminders(first);  // removes what is pending; the outcome changes nothing
    return;
  }

  const auto status = notification_permission_status();
  if (!status || *status != NotificationStatus::granted) return;

  if (running_in_app_bundle()) {
    const auto pending = pending_reminder_probe();
    if (!pending || *pending) return;  // no answer, or the schedule stands
  }

  // Asking took time; the page may have changed the settings meanwhile.
  Settings settings = copy_settings(*state);
  if (!settings.reminder_enabled) return;

  const std::uint64_t now = unix_now_ms();
  if (settings.reminder_next_at_ms && *settings.reminder_next_at_ms > now) {
    settings.reminder_next_at_ms =
        next_reminder_at(now, settings.reminder_interval_value, settings.reminder_interval_unit);
    (void)save_settings(*state, settings);  // a failed save changes nothing here
  }
  (void)reschedule_reminders(settings);
}

}  // namespace bw
