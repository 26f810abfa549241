/*
 * Computes reminder dates and turns the settings into notification requests. next_reminder_at adds
 * days, weeks or UTC calendar months with saturating arithmetic. Inside an application bundle,
 * reschedule_reminders first clears every scan reminder identifier. Then, with reminders on and
 * permission granted, it adds either 60 one-shot monthly requests chained by next_reminder_at or
 * one repeating request. The two probes ask the centre for delivered and pending notifications,
 * match scan reminders by identifier prefix, and each wait up to kCentreAnswerLimit.
 */
#include "reminders/reminder_schedule.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "platform/app_bundle.hpp"
#include "platform/notification_center.hpp"
#include "reminders/notification_permission.hpp"
#include "support/saturating.hpp"
#include "time/calendar_months.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

// A monthly request fires at least this far ahead, so a due time that is just now is not lost.
constexpr std::uint64_t kShortestDelayMs = 1000;

// Calendar months are counted only in this range; beyond it a month is 30 days.
constexpr std::uint64_t kLastCalendarBaseMs = static_cast<std::uint64_t>(INT64_MAX);
// Month counts below 2^31 fit the uint32_t that add_utc_months is given.
constexpr std::uint64_t kMonthValueLimit = std::uint64_t{1} << 31;

bool is_scan_reminder(std::string_view identifier) {
  return identifier.starts_with(kScanReminderPrefix);
}

// A delivery date in whole milliseconds: cut toward zero, negative as 0, too large as the
// largest value.
std::uint64_t delivery_ms(double seconds) {
  // Example: 1.9999 s gives 1999 ms. NaN fails ms > 0 and becomes 0, as do zero and negative
  // times.
  const double ms = std::trunc(seconds * 1000);
  if (!(ms > 0)) return 0;
  // 2^64 - 1 as a double rounds up to 2^64, so every value from there on saturates instead of
  // overflowing the cast.
  if (ms >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(ms);
}

NotificationRequest scan_reminder_request(std::string identifier, double seconds, bool repeats) {
  return NotificationRequest{std::move(identifier),
                             {std::string(kScanReminderTitle), std::string(kScanReminderBody)},
                             {seconds, repeats}};
}

}  // namespace

std::array<std::string, kScanReminderCount> scan_reminder_identifiers() {
  std::array<std::string, kScanReminderCount> identifiers;
  for (std::size_t i = 0; i < kScanReminderCount; ++i) {
    // The index is appended in decimal, so index 7 gives the prefix followed by "7".
    identifiers[i] = std::string(kScanReminderPrefix) + std::to_string(i);
  }
  return identifiers;
}

std::uint64_t next_reminder_at(std::uint64_t base, std::uint64_t value, std::string_view unit) {
  if (unit == "months") {
    if (base <= kLastCalendarBaseMs && value < kMonthValueLimit) {
      // Zero months is the base itself.
      if (value == 0) return base;
      if (const auto moved = add_utc_months(base, static_cast<std::uint32_t>(value))) {
        return *moved;
      }
    }
    // Fallback when base or value is out of range or add_utc_months gives no date: value * 30
    // days, every step saturating. For example, 2 months adds 60 * kMsPerDay.
    return sat_add(base, sat_mul(sat_mul(value, 30), kMsPerDay));
  }
  // Every unit other than "weeks", including an unknown one, counts days; 2 weeks adds 14 *
  // kMsPerDay.
  const std::uint64_t days_per_unit = unit == "weeks" ? 7 : 1;
  return sat_add(base, sat_mul(sat_mul(value, days_per_unit), kMsPerDay));
}

std::expected<void, std::string> reschedule_reminders(const Settings& settings) {
  if (!running_in_app_bundle()) return {};
  const std::shared_ptr<NotificationCenter> center = notification_center();
  const auto identifiers = scan_reminder_identifiers();
  // Cleared even with reminders off, so turning them off removes what was pending.
  center->remove_pending_requests({identifiers.begin(), identifiers.end()});
  if (!settings.reminder_enabled) return {};

  const auto status = notification_permission_status();
  if (!status) return std::unexpected(status.error());
  if (*status != NotificationStatus::granted) return {};

  const std::uint64_t value = settings.reminder_interval_value;
  const std::string& unit = settings.reminder_interval_unit;
  const std::uint64_t now = unix_now_ms();
  // The length of one step starting now; for "weeks" with value 1 it is 7 * kMsPerDay.
  const std::uint64_t interval = sat_sub(next_reminder_at(now, value, unit), now);
  // A stored time still ahead is kept as the first date; a missing or past one restarts one
  // interval from now.
  std::uint64_t first = settings.reminder_next_at_ms && *settings.reminder_next_at_ms > now
                            ? *settings.reminder_next_at_ms
                            : sat_add(now, interval);

  // Acceptance by the centre is neither awaited nor examined.
  if (unit == "months") {
    for (const std::string& identifier : identifiers) {
      // The delay is at least kShortestDelayMs, so a due time at now still gets a 1 s delay rather
      // than 0.
      const std::uint64_t delay = std::max(sat_sub(first, now), kShortestDelayMs);
      center->add_request(
          scan_reminder_request(identifier, static_cast<double>(delay) / 1000, false), {});
      // Each later date steps from the previous date, not from now, so the 60 requests cover
      // consecutive months from the first date.
      first = next_reminder_at(first, value, unit);
    }
  } else {
    // The stored time does not move this trigger: it first fires one interval from now.
    center->add_request(
        scan_reminder_request(identifiers[0], static_cast<double>(interval) / 1000, true), {});
  }
  return {};
}

// The outer empty means no answer in time; the inner empty means no scan reminder was among the
// delivered notifications.
std::optional<std::optional<std::uint64_t>> delivered_reminder_probe() {
  const std::shared_ptr<NotificationCenter> center = notification_center();
  return await_completion<std::optional<std::uint64_t>>(kCentreAnswerLimit, [&](auto reply) {
    center->get_delivered_notifications(
        [reply = std::move(reply)](std::vector<DeliveredNotification> delivered) {
          std::optional<std::uint64_t> latest;
          for (const DeliveredNotification& notification : delivered) {
            if (!is_scan_reminder(notification.identifier)) continue;
            // Keeps the largest delivery time; value_or(0) seeds the maximum on the first match.
            latest = std::max(latest.value_or(0), delivery_ms(notification.date));
          }
          reply(latest);
        });
  });
}

std::optional<bool> pending_reminder_probe() {
  const std::shared_ptr<NotificationCenter> center = notification_center();
  return await_completion<bool>(kCentreAnswerLimit, [&](auto reply) {
    center->get_pending_requests(
        [reply = std::move(reply)](std::vector<NotificationRequest> pending) {
          // True when any pending request carries the scan reminder prefix, whatever follows the
          // prefix.
          reply(std::any_of(pending.begin(), pending.end(), [](const NotificationRequest& r) {
            return is_scan_reminder(r.identifier);
          }));
        });
  });
}

}  // namespace bw
