#pragma once

#include "platform/notification_center.hpp"

namespace bw {

// Shows `content` through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). True when the service took it; without a session bus or a service, or when
// the service refused, nothing is shown and the answer is false.
bool show_desktop_notification(const NotificationContent& content);

// Whether the session bus has a notification service, running or ready to start on demand.
bool desktop_notification_service_present();

}  // namespace bw
