#pragma once
// The notification permission as the page sees it, and the delivery test.

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace bw {

enum class NotificationStatus { granted, denied, not_determined, unavailable };

// "granted", "denied", "not-determined" or "unavailable".
std::string_view notification_status_word(NotificationStatus status);

// The word the page is told: "no-service" where notifications are granted but the centre
// cannot show any (a desktop without a notification service), so the page does not call them
// allowed; otherwise notification_status_word. May ask the desktop: not for the main thread.
std::string_view page_permission_word(NotificationStatus status);

// The word for the centre's authorisation status number: authorised and provisional are
// granted, denied is denied, and every other number is not determined.
NotificationStatus status_from_authorization(int authorization_status);

inline constexpr std::string_view kPermissionUnreadable =
    "Could not read macOS notification permission";

inline constexpr std::string_view kDeliveryTestIdentifier =
    "brackenwolde-notification-delivery-test";
inline constexpr std::string_view kDeliveryTestTitle = "Brackenwolde reminder test";
inline constexpr std::string_view kDeliveryTestBody =
    "Notifications are ready. Your scheduled storage checks can appear when Brackenwolde is "
    "closed.";
inline constexpr double kDeliveryTestDelaySeconds = 10.0;

// Unavailable outside an application bundle, without asking the centre; otherwise the
// centre's answer, or kPermissionUnreadable when it gave none within 10 seconds.
std::expected<NotificationStatus, std::string> notification_permission_status();

// Schedules the delivery-test notification 10 seconds ahead and waits up to 10 seconds for
// the centre to confirm it. Fails with the user-facing text of the first step that failed.
std::expected<void, std::string> post_delivery_test_notification();

}  // namespace bw
