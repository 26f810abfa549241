#pragma once

#include "platform/notification_center.hpp"

namespace bw {

// Shows `content` through the desktop's notification service (org.freedesktop.Notifications on
// the session bus). Without a session bus or a service, nothing is shown and nothing is
// reported: a reminder that cannot be shown is not an error of the program.
void show_desktop_notification(const NotificationContent& content);

}  // namespace bw
