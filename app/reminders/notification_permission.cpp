/*
 * Maps the centre's authorisation number onto NotificationStatus, and that onto the words the page
 * shows, and runs the delivery test. Reading the status and scheduling the test both go through
 * await_completion with kCentreAnswerLimit, and a missing answer becomes an error text. Outside an
 * application bundle neither step touches the centre. The test reads the status first, so it
 * schedules only once permission is granted.
 */
#include "reminders/notification_permission.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"
#include "reminders/reminder_schedule.hpp"

namespace bw {

std::string_view page_permission_word(NotificationStatus status) {
  // The centre is asked only for granted; every other status maps straight to its word.
  if (status == NotificationStatus::granted && !notification_center()->can_show_notifications()) {
    return "no-service";
  }
  return notification_status_word(status);
}

std::string_view notification_status_word(NotificationStatus status) {
  switch (status) {
    case NotificationStatus::granted:
      return "granted";
    case NotificationStatus::denied:
      return "denied";
    case NotificationStatus::not_determined:
      return "not-determined";
    case NotificationStatus::unavailable:
      return "unavailable";
  }
  // Reached only for a value outside the four enumerators, which then reads as not determined.
  return "not-determined";
}

NotificationStatus status_from_authorization(int authorization_status) {
  switch (authorization_status) {
    case kAuthorizationAuthorized:
    case kAuthorizationProvisional:
      return NotificationStatus::granted;
    case kAuthorizationDenied:
      return NotificationStatus::denied;
    default:
      return NotificationStatus::not_determined;
  }
}

std::expected<NotificationStatus, std::string> notification_permission_status() {
  // Answers without fetching or asking the centre.
  if (!running_in_app_bundle()) return NotificationStatus::unavailable;
  const std::shared_ptr<NotificationCenter> center = notification_center();
  const auto answer = await_completion<int>(
      kCentreAnswerLimit, [&](auto reply) { center->get_notification_settings(std::move(reply)); });
  // An empty answer means the centre gave none within kCentreAnswerLimit.
  if (!answer) return std::unexpected(std::string(kPermissionUnreadable));
  return status_from_authorization(*answer);
}

std::expected<void, std::string> post_delivery_test_notification() {
  if (!running_in_app_bundle()) {
    return std::unexpected("System notifications require the installed Brackenwolde.app");
  }
  const auto status = notification_permission_status();
  if (!status) return std::unexpected(status.error());
  if (*status != NotificationStatus::granted) {
    return std::unexpected("Allow Brackenwolde notifications in macOS System Settings first");
  }

  const std::shared_ptr<NotificationCenter> center = notification_center();
  // Any earlier pending test with the same identifier is removed before the new one is added.
  center->remove_pending_requests({std::string(kDeliveryTestIdentifier)});
  NotificationRequest request{std::string(kDeliveryTestIdentifier),
                              {std::string(kDeliveryTestTitle), std::string(kDeliveryTestBody)},
                              {kDeliveryTestDelaySeconds, false}};
  const auto scheduled = await_completion<bool>(kCentreAnswerLimit, [&](auto reply) {
    center->add_request(std::move(request),
                        [reply = std::move(reply)](std::optional<std::string> error) {
                          // The centre reports failure as an optional error text, and only its
                          // presence is kept.
                          reply(!error.has_value());
                        });
  });
  // Empty means no confirmation within the limit; a false inside means the centre answered with an
  // error.
  if (!scheduled) return std::unexpected("macOS did not confirm the test notification");
  if (!*scheduled) return std::unexpected("macOS could not schedule the test notification");
  return {};
}

}  // namespace bw
