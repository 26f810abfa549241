#pragma once
// Scan reminders as system notifications: the date arithmetic of the schedule, its
// replacement, and the two probes of what the notification centre holds.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace bw {

// The request identifiers of the scan reminders are this prefix and an index from 0 to 59;
// any identifier that begins with it counts as a scan reminder.
inline constexpr std::string_view kScanReminderPrefix = "brackenwolde-scan-reminder-";
inline constexpr std::size_t kScanReminderCount = 60;
inline constexpr std::string_view kScanReminderTitle = "Time for a storage check";
inline constexpr std::string_view kScanReminderBody =
    "Open Brackenwolde to scan your Mac and review reclaimable space.";

// How long a caller waits for the centre's answer to a question.
inline constexpr std::chrono::milliseconds kCentreAnswerLimit = std::chrono::seconds(10);

// The identifiers of all scan reminders, index 0 first.
std::array<std::string, kScanReminderCount> scan_reminder_identifiers();

// The next reminder time after `base`: `value` days (any unit but "weeks" and "months"), weeks
// of 7 days, or calendar months in UTC, where the day of the month is kept but at most the new
// month's length. Saturates at 2^64 - 1; months beyond the calendar count 30 days each.
std::uint64_t next_reminder_at(std::uint64_t base, std::uint64_t value, std::string_view unit);

// Replaces the scheduled scan reminders by those `settings` asks for: with the unit "months",
// 60 one-shot requests, each date counted from the one before; with any other unit one
// repeating request of one interval. Outside an application bundle nothing is touched.
// Fails only with the text of a permission read that was not answered.
std::expected<void, std::string> reschedule_reminders(const Settings& settings);

// The latest delivery time, in milliseconds, of a delivered scan reminder, or none when none
// was delivered. nullopt when the centre did not answer within kCentreAnswerLimit.
std::optional<std::optional<std::uint64_t>> delivered_reminder_probe();

// Whether a scan reminder is pending; nullopt when the centre did not answer within
// kCentreAnswerLimit.
std::optional<bool> pending_reminder_probe();

}  // namespace bw
