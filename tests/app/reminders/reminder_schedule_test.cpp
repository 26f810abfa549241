/*
 * Tests the reminder date arithmetic, the reminder identifiers, rescheduling through a recording
 * centre, and the probes for delivered and pending reminders. next_reminder_at is checked as a
 * pure function of base milliseconds, value and unit. reschedule_reminders runs against a
 * ScopedCenter, and its removed and added requests are compared with dates worked out
 * independently with std::chrono calendar types. Because reschedule_reminders reads the clock
 * itself, each delay is checked against a window bounded by clock readings taken before and after
 * the call.
 */
#include "reminders/reminder_schedule.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/reminders/recording_center.hpp"
#include "time/utc_time.hpp"

namespace bw {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;

// The result expected wherever the arithmetic saturates.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A UTC instant in milliseconds, built with the standard calendar.
std::uint64_t utc_ms(year_month_day date, milliseconds time_of_day = {}) {
  // sys_days counts from the Unix epoch, so only dates from 1970 on give a meaningful unsigned
  // value.
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(sys_days(date).time_since_epoch() + time_of_day).count());
}

// 36,930,250 ms after midnight; the sub-second part shows milliseconds survive the month
// arithmetic.
const milliseconds kQuarterPastTen = 10h + 15min + 30s + 250ms;
const std::uint64_t kJan31 = utc_ms(2024y / January / 31, kQuarterPastTen);

TEST(NextReminderAt, Table) {
  // One past the largest signed 64-bit value.
  const std::uint64_t big_base = std::uint64_t{1} << 63;  // past the calendar's base range
  const std::uint64_t year_262142_dec = utc_ms(year(262142) / December / 15);
  struct Case {
    const char* what;
    std::uint64_t base, value;
    std::string unit;
    std::uint64_t expected;
  };
  // A month keeps the time of day and clamps the day to the month's length: 31 January 2024 + 1 is
  // 29 February (leap year), + 13 is 28 February 2025. Two weeks are 14 × 86,400,000 =
  // 1,209,600,000 ms. Unknown or differently cased units fall back to days. Overflow in either the
  // product or the sum yields kMax. Where calendar months no longer apply, each month counts as 30
  // days: 2^31 months give 2^31 × 30 × 86,400,000 ms, still under kMax.
  const std::vector<Case> cases = {
      {"1 month from 31 Jan 2024 keeps the time, ends in February", kJan31, 1, "months",
       utc_ms(2024y / February / 29, kQuarterPastTen)},
      {"13 months lands in a February that is not a leap one", kJan31, 13, "months",
       utc_ms(2025y / February / 28, kQuarterPastTen)},
      {"months across the year's end", utc_ms(2023y / December / 31), 2, "months",
       utc_ms(2024y / February / 29)},
      {"2 weeks", kJan31, 2, "weeks", kJan31 + 1'209'600'000},
      {"2 days", kJan31, 2, "days", kJan31 + 2 * kMsPerDay},
      {"an unknown unit counts days", kJan31, 2, "fortnights", kJan31 + 2 * kMsPerDay},
      {"the unit is case-sensitive", kJan31, 2, "Weeks", kJan31 + 2 * kMsPerDay},
      {"0 days", kJan31, 0, "days", kJan31},
      {"0 weeks", kJan31, 0, "weeks", kJan31},
      {"0 months", kJan31, 0, "months", kJan31},
      {"0 of an unknown unit", kJan31, 0, "", kJan31},
      {"days saturate in the multiplication", 5, kMax, "days", kMax},
      {"weeks saturate in the addition", kMax - 1, 1, "weeks", kMax},
      {"a month value from 2^31 counts 30 days a month", 0, std::uint64_t{1} << 31, "months",
       (std::uint64_t{1} << 31) * 30 * kMsPerDay},
      {"months saturate past the calendar", kMax - 10, 1, "months", kMax},
      {"a base past 2^63 - 1 counts 30 days a month", big_base, 2, "months",
       big_base + 60 * kMsPerDay},
      {"a result past the last calendar year counts 30 days a month", year_262142_dec, 1, "months",
       year_262142_dec + 30 * kMsPerDay},
      {"the last calendar month itself is still counted", utc_ms(year(262142) / November / 30), 1,
       "months", utc_ms(year(262142) / December / 30)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_reminder_at(c.base, c.value, c.unit), c.expected) << c.what;
  }
}

TEST(NextReminderAt, AMonthlyChainCountsEachDateFromTheOneBefore) {
  std::vector<std::uint64_t> chain{kJan31};
  // Each step starts from the result before it, so after February's clamp to 29 the day stays 29
  // in March and April and never returns to 31.
  for (int i = 0; i < 3; ++i) chain.push_back(next_reminder_at(chain.back(), 1, "months"));
  EXPECT_THAT(chain, ElementsAre(kJan31, utc_ms(2024y / February / 29, kQuarterPastTen),
                                 utc_ms(2024y / March / 29, kQuarterPastTen),
                                 utc_ms(2024y / April / 29, kQuarterPastTen)));
}

TEST(ScanReminderIdentifiers, PrefixAndIndexWithoutLeadingZeros) {
  const auto ids = scan_reminder_identifiers();
  EXPECT_EQ(ids.front(), "brackenwolde-scan-reminder-0");
  EXPECT_EQ(ids[7], "brackenwolde-scan-reminder-7");
  // Indices run from 0 to 59, written without leading zeros.
  EXPECT_EQ(ids.back(), "brackenwolde-scan-reminder-59");
}

// Default settings with reminders on, the given interval and the stored next time.
Settings reminders_on(std::uint64_t value, std::string unit, std::optional<std::uint64_t> next_at) {
  Settings s = default_settings();
  s.reminder_enabled = true;
  s.reminder_interval_value = value;
  s.reminder_interval_unit = std::move(unit);
  s.reminder_next_at_ms = next_at;
  return s;
}

std::uint64_t delay_ms(const NotificationRequest& request) {
  // The trigger holds seconds as a double; rounding to whole milliseconds turns 86,400 s into
  // 86,400,000.
  return static_cast<std::uint64_t>(std::llround(request.trigger.seconds * 1000));
}

// Runs reschedule_reminders and gives the clock readings around it, for delays that are
// measured from the function's own "now".
struct Rescheduled {
  std::expected<void, std::string> result;
  std::uint64_t before = 0, after = 0;
};
// The two clock readings bracket the "now" that reschedule_reminders reads internally.
Rescheduled reschedule(const Settings& settings) {
  Rescheduled r;
  r.before = unix_now_ms();
  r.result = reschedule_reminders(settings);
  r.after = unix_now_ms();
  return r;
}

// The delay of `request`, as scheduled at some moment in [before, after], reaches `due`.
void expect_due_at(const NotificationRequest& request, const Rescheduled& r, std::uint64_t due) {
  // A delay set at any moment in [before, after] lies between due - after and due - before, with 1
  // ms allowed for rounding; due must be later than after or the unsigned subtraction wraps.
  EXPECT_GE(delay_ms(request), due - r.after - 1) << request.identifier;
  EXPECT_LE(delay_ms(request), due - r.before + 1) << request.identifier;
}

// The next 31 January at 10:15:30.250 UTC after now.
std::uint64_t next_january_31() {
  const auto today = year_month_day(floor<days>(system_clock::now()));
  // Always next calendar year's 31 January, so it is in the future even on 31 January itself.
  return utc_ms(today.year() / January / 31 + years(1), kQuarterPastTen);
}

TEST(RescheduleReminders, AMonthlyChainOf60FromAStored31January) {
  testing::ScopedCenter center;
  const std::uint64_t stored = next_january_31();
  const Rescheduled r = reschedule(reminders_on(1, "months", stored));
  ASSERT_TRUE(r.result.has_value()) << r.result.error();

  // All 60 identifiers go in one removal call before anything is added.
  ASSERT_EQ(center->removals.size(), 1u);
  EXPECT_EQ(center->removals[0].size(), 60u);
  ASSERT_EQ(center->added.size(), 60u);
  // 31 January, then the last days of the months as counted from the one before: the day of
  // the month never returns to 31.
  auto date = year_month_day(
      floor<days>(sys_time<milliseconds>(milliseconds(static_cast<std::int64_t>(stored)))));
  // The day only shrinks: once a short month clamps it (28 or 29 in February), every later request
  // keeps that day.
  unsigned day = 31;
  for (std::size_t i = 0; i < 60; ++i) {
    const NotificationRequest& request = center->added[i];
    EXPECT_EQ(request.identifier, "brackenwolde-scan-reminder-" + std::to_string(i));
    EXPECT_EQ(request.content.title, "Time for a storage check");
    EXPECT_EQ(request.content.body,
              "Open Brackenwolde to scan your Mac and review reclaimable space.");
    EXPECT_FALSE(request.trigger.repeats);
    const auto month = date.year() / date.month();
    // month / last gives the month's length, which caps the carried day.
    day = std::min(day, static_cast<unsigned>((month / last).day()));
    expect_due_at(request, r, utc_ms(month / std::chrono::day(day), kQuarterPastTen));
    // Moving to the 1st before adding a month keeps the year_month_day valid whatever the day.
    date = year_month_day(month / 1) + months(1);
  }
}

TEST(RescheduleReminders, FirstMonthlyDelay) {
  struct Case {
    const char* what;
    std::int64_t stored_offset_ms;  // from now
    std::uint64_t expected_ms;      // 0: one month from now
  };
  // A stored time 400 ms ahead is raised to the 1000 ms minimum; a stored time in the past is
  // dropped, and the chain counts from now instead.
  const std::vector<Case> cases = {
      {"0.4 s ahead fires after the shortest delay of 1 s", 400, 1000},
      {"a past time fires one month from now", -3 * static_cast<std::int64_t>(kMsPerDay), 0},
  };
  for (const Case& c : cases) {
    testing::ScopedCenter center;
    // The offset is added in signed arithmetic so a negative one works before the cast back.
    const std::uint64_t stored =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(unix_now_ms()) + c.stored_offset_ms);
    const Rescheduled r = reschedule(reminders_on(1, "months", stored));
    ASSERT_TRUE(r.result.has_value()) << c.what;
    ASSERT_EQ(center->added.size(), 60u) << c.what;
    if (c.expected_ms != 0) {
      EXPECT_EQ(delay_ms(center->added[0]), c.expected_ms) << c.what;
    } else {
      // Counted from r.before; the window check absorbs the gap to the function's own now.
      expect_due_at(center->added[0], r, next_reminder_at(r.before, 1, "months"));
    }
  }
}

TEST(RescheduleReminders, ADailyOrWeeklyScheduleIsOneRepeatingRequestOfOneInterval) {
  struct Case {
    std::string unit;
    std::uint64_t value;
    double seconds;
  };
  for (const Case& c :
       std::vector<Case>{{"days", 1, 86'400}, {"weeks", 2, 1'209'600}, {"Months", 3, 3 * 86'400}}) {
    testing::ScopedCenter center;
    // A stored time three days ahead does not move the repeating trigger.
    const Settings s = reminders_on(c.value, c.unit, unix_now_ms() + 3 * kMsPerDay);
    ASSERT_TRUE(reschedule_reminders(s).has_value()) << c.unit;
    ASSERT_EQ(center->added.size(), 1u) << c.unit;
    EXPECT_EQ(center->added[0].identifier, "brackenwolde-scan-reminder-0");
    EXPECT_EQ(center->added[0].trigger, (TimeIntervalTrigger{c.seconds, true})) << c.unit;
  }
}

TEST(RescheduleReminders, RemovesButSchedulesNothingWhenOffOrNotGranted) {
  struct Case {
    const char* what;
    bool enabled;
    int authorization;
  };
  for (const Case& c : std::vector<Case>{{"reminders off", false, kAuthorizationAuthorized},
                                         {"denied", true, kAuthorizationDenied},
                                         {"not determined", true, kAuthorizationNotDetermined}}) {
    testing::ScopedCenter center;
    center->authorization = c.authorization;
    // "other" is not a scan reminder identifier, so it must survive the removal.
    center->pending = {{"brackenwolde-scan-reminder-3", {}, {}}, {"other", {}, {}}};
    center->delivered = {{"brackenwolde-scan-reminder-0", 5}};
    Settings s = reminders_on(1, "days", std::nullopt);
    s.reminder_enabled = c.enabled;
    ASSERT_TRUE(reschedule_reminders(s).has_value()) << c.what;
    EXPECT_TRUE(center->added.empty()) << c.what;
    // Scan reminders are removed even when nothing new will be scheduled.
    ASSERT_EQ(center->pending.size(), 1u) << c.what;
    EXPECT_EQ(center->pending[0].identifier, "other");
    EXPECT_EQ(center->delivered.size(), 1u) << c.what;
  }
}

TEST(RescheduleReminders, OutsideABundleTouchesNothing) {
  testing::ScopedCenter center(/*in_bundle=*/false);
  ASSERT_TRUE(reschedule_reminders(reminders_on(1, "days", std::nullopt)).has_value());
  EXPECT_TRUE(center->removals.empty());
  EXPECT_TRUE(center->added.empty());
  // No status read shows the bundle check stops the function before the centre is touched.
  EXPECT_EQ(center->status_reads, 0);
}

TEST(RescheduleReminders, AnUnansweredPermissionReadIsItsError) {
  testing::ScopedCenter center;
  center->answers = false;
  const auto result = reschedule_reminders(reminders_on(1, "days", std::nullopt));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "Could not read macOS notification permission");
  // Nothing is scheduled once the permission read goes unanswered.
  EXPECT_TRUE(center->added.empty());
}

TEST(ReminderProbes, DeliveredGivesTheLatestScanReminderInWholeMilliseconds) {
  struct Case {
    const char* what;
    std::vector<DeliveredNotification> delivered;
    std::optional<std::uint64_t> expected;
  };
  // Delivery dates are seconds and become whole milliseconds, rounded toward zero: of 1.5 s and
  // 2.9999 s the latest wins and gives 2999 ms. Any identifier starting with the prefix counts,
  // the bare prefix included. A negative date gives 0, and 1e30 s clamps to kMax.
  const std::vector<Case> cases = {
      {"none delivered", {}, std::nullopt},
      {"only others", {{"brackenwolde-notification-delivery-test", 9}, {"x", 9}}, std::nullopt},
      {"the latest, cut toward zero",
       {{"brackenwolde-scan-reminder-0", 1.5}, {"brackenwolde-scan-reminder-1", 2.9999}, {"x", 99}},
       2999},
      {"the bare prefix counts", {{"brackenwolde-scan-reminder-", 4}}, 4000},
      {"a negative date is 0", {{"brackenwolde-scan-reminder-2", -7}}, 0},
      {"a date past 2^64 - 1 ms is the largest value",
       {{"brackenwolde-scan-reminder-2", 1e30}},
       kMax},
  };
  for (const Case& c : cases) {
    testing::ScopedCenter center;
    center->delivered = c.delivered;
    const auto answer = delivered_reminder_probe();
    ASSERT_TRUE(answer.has_value()) << c.what;
    EXPECT_EQ(*answer, c.expected) << c.what;
  }
}

TEST(ReminderProbes, PendingTellsWhetherAScanReminderIsScheduled) {
  struct Case {
    std::vector<std::string> identifiers;
    bool expected;
  };
  for (const Case& c : std::vector<Case>{{{}, false},
                                         {{"brackenwolde-notification-delivery-test"}, false},
                                         {{"x", "brackenwolde-scan-reminder-59"}, true}}) {
    testing::ScopedCenter center;
    for (const std::string& id : c.identifiers) center->pending.push_back({id, {}, {}});
    // One scan reminder identifier among others is enough for true.
    EXPECT_EQ(pending_reminder_probe(), std::optional<bool>(c.expected));
  }
}

TEST(ReminderProbes, NoAnswerIsNoInformation) {
  testing::ScopedCenter center;
  center->answers = false;
  center->delivered = {{"brackenwolde-scan-reminder-0", 1}};
  center->pending = {{"brackenwolde-scan-reminder-0", {}, {}}};
  // An unanswered centre gives nullopt rather than false or an empty result, even with reminders
  // present.
  EXPECT_EQ(delivered_reminder_probe(), std::nullopt);
  EXPECT_EQ(pending_reminder_probe(), std::nullopt);
}

}  // namespace
}  // namespace bw
