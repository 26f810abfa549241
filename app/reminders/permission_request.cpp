/*
 * Reads the current status, and only when it is not determined asks the centre for alert and sound
 * permission, waiting up to kAuthorizationAnswerLimit. A granted status, whether just given or
 * already held, reschedules the reminders of the current settings when they are on. A failure
 * there is returned in place of the status.
 */
#include "reminders/permission_request.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"
#include "reminders/reminder_schedule.hpp"
#include "state/settings_writer.hpp"

namespace bw {

std::expected<NotificationStatus, std::string> request_authorization_blocking(AppState& state) {
  if (!running_in_app_bundle()) return NotificationStatus::unavailable;
  auto status = notification_permission_status();
  if (!status) return std::unexpected(std::move(status.error()));

  if (*status == NotificationStatus::not_determined) {
    const std::shared_ptr<NotificationCenter> center = notification_center();
    const auto granted = await_completion<bool>(kAuthorizationAnswerLimit, [&](auto reply) {
      center->request_authorization(
          kAuthorizationOptionAlert | kAuthorizationOptionSound,
          [reply = std::move(reply)](bool was_granted, std::optional<std::string>) {
            reply(was_granted);
          });
    });
    if (!granted) return std::unexpected(std::string(kAuthorizationTimedOut));
    *status = *granted ? NotificationStatus::granted : NotificationStatus::denied;
  }

  if (*status == NotificationStatus::granted) {
    // Copied out under kSettingsCopyLock so the rescheduling below works on a settings value of
    // its own.
    const Settings settings = *state.current_settings.lock_as(kSettingsCopyLock);
    if (settings.reminder_enabled) {
      if (auto scheduled = reschedule_reminders(settings); !scheduled) {
        return std::unexpected(std::move(scheduled.error()));
      }
    }
  }
  return *status;
}

}  // namespace bw
