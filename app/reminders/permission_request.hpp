#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "reminders/notification_permission.hpp"
#include "state/app_state.hpp"

namespace bw {

// How long the user may take to answer the permission dialog.
inline constexpr std::chrono::milliseconds kAuthorizationAnswerLimit = std::chrono::seconds(120);

inline constexpr std::string_view kAuthorizationTimedOut =
    "macOS notification permission request timed out";

// Asks the user for notification permission when it is not determined yet (alert and sound),
// and otherwise reports the status as it stands. Once granted, the scan reminders of the
// current settings are scheduled when they are on. Unavailable outside an application bundle.
std::expected<NotificationStatus, std::string> request_authorization_blocking(AppState& state);

}  // namespace bw
