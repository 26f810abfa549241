/*
 * Moves a UTC millisecond timestamp forward by whole calendar months. The day count is turned into
 * a Gregorian year, month and day, the months are added, the day is clamped to the new month's
 * length, and the date is turned back into days with the time of day put back. Both conversions
 * work in 400-year eras of 146097 days, with years counted from March so that the leap day falls
 * last.
 */
#include "time/calendar_months.hpp"

#include <algorithm>

#include "time/utc_time.hpp"

namespace bw {
namespace {

struct CivilDate {
  std::int64_t year;
  std::int64_t month;  // 1 to 12
  std::int64_t day;    // 1 to 31
};

// Gregorian dates from and to days since 1970-01-01, for days on or after 0000-03-01; the
// 400-year era arithmetic keeps every step exact.
CivilDate civil_from_days(std::int64_t days) {
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, so z counts days from that March;
  // for the epoch itself z is 719468, era 4 and day_of_era 135080.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;  // March is 0
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t days_from_civil(CivilDate date) {
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = year / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t shifted_month = date.month > 2 ? date.month - 3 : date.month + 9;
  const std::int64_t day_of_year = (153 * shifted_month + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  constexpr std::int64_t kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kLengths[month - 1];
}

}  // namespace

std::optional<std::uint64_t> add_utc_months(std::uint64_t ms, std::uint32_t months) {
  // Beyond this the base's own year is past the last calendar year, and the day count below
  // could not be taken as signed.
  constexpr std::uint64_t kLastMs =
      static_cast<std::uint64_t>(kLastCalendarYear + 1) * 366 * kMsPerDay;
  if (ms > kLastMs) return std::nullopt;

  const auto signed_ms = static_cast<std::int64_t>(ms);
  const CivilDate base = civil_from_days(signed_ms / kMsPerDay);
  if (base.year > kLastCalendarYear) return std::nullopt;

  // Months are counted from year 0, so the sum carries straight into years: 2024-01-31 plus one
  // month gives index 2024*12+0+1, which is month 2 of 2024, and the day clamps to 29.
  const std::int64_t month_index = base.year * 12 + (base.month - 1) + months;
  CivilDate moved{month_index / 12, month_index % 12 + 1, 0};
  if (moved.year > kLastCalendarYear) return std::nullopt;
  moved.day = std::min(base.day, days_in_month(moved.year, moved.month));

  return static_cast<std::uint64_t>(days_from_civil(moved) * kMsPerDay + signed_ms % kMsPerDay);
}

}  // namespace bw
