/*
 * Writes and reads RFC 3339 timestamps for UtcTime values made of whole seconds plus nanoseconds.
 * Formatting splits the seconds into a day count and a second of the day, rounding toward the past
 * so that times before the epoch still fall in the right day. Parsing walks the text with a Cursor
 * that reads fixed-width digit fields and single separators. It then checks the date, the clock
 * and the offset, subtracts the offset to reach UTC, and refuses instants outside years 0 to 9999.
 */
#include "time/rfc3339.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace bw {
namespace {

using namespace std::chrono;

// Whole days since the epoch, rounding towards the past, and the seconds into that day.
std::pair<std::int64_t, std::int64_t> split_days(std::int64_t seconds) {
  std::int64_t days = seconds / kSecondsPerDay;
  std::int64_t rest = seconds % kSecondsPerDay;
  // Division truncates toward zero, so -1 seconds first gives day 0 and rest -1; moving one day
  // back gives day -1 and rest kSecondsPerDay - 1.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  return {days, rest};
}

// A small cursor over the text; every reader fails by returning nullopt.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  std::optional<int> digits(std::size_t count) {
    // The length test comes first, so the loop never reads past the end; on any failure pos_ is
    // left where it was.
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos_ += count;
    return value;
  }

  bool take(char expected) { return take_any(std::string_view(&expected, 1)) != '\0'; }

  // Takes one of `choices` and returns it, or returns '\0' leaving the cursor where it was.
  char take_any(std::string_view choices) {
    if (at_end() || choices.find(text_[pos_]) == std::string_view::npos) return '\0';
    return text_[pos_++];
  }

  // One or more digits read as nanoseconds: the first nine count, the rest are dropped.
  std::optional<std::uint32_t> fraction() {
    std::uint32_t nanos = 0;
    std::size_t count = 0;
    while (!at_end() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
      ++count;
      ++pos_;
    }
    if (count == 0) return std::nullopt;
    // Fewer than nine digits are padded out: ".5" reads as 5 and is multiplied up to 500000000
    // nanoseconds.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    return nanos;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::string format_rfc3339(UtcTime time) {
  const auto [days, second_of_day] = split_days(time.seconds);
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const hh_mm_ss clock{std::chrono::seconds{second_of_day}};

  std::string fraction;
  const std::uint32_t ns = time.nanoseconds;
  // The shortest exact width of 3, 6 or 9 digits is used: 120000000 ns gives .120 and 1500000 ns
  // gives .001500.
  if (ns == 0) {
    // A whole second carries no fraction.
  } else if (ns % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1'000 == 0) {
    fraction = fmt::format(".{:06}", ns / 1'000);
  } else {
    fraction = fmt::format(".{:09}", ns);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     fraction);
}

std::optional<UtcTime> parse_rfc3339(std::string_view text) {
  Cursor in(text);
  const auto year = in.digits(4);
  if (!year || !in.take('-')) return std::nullopt;
  const auto month = in.digits(2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.digits(2);
  if (!day || in.take_any("Tt ") == '\0') return std::nullopt;
  const auto hour = in.digits(2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.digits(2);
  if (!minute || !in.take(':')) return std::nullopt;
  const auto second = in.digits(2);
  if (!second) return std::nullopt;

  std::uint32_t nanos = 0;
  if (in.take('.')) {
    const auto fraction = in.fraction();
    if (!fraction) return std::nullopt;
    nanos = *fraction;
  }

  std::int64_t offset_seconds = 0;
  if (in.take_any("Zz") == '\0') {
    const char sign = in.take_any("+-");
    if (sign == '\0') return std::nullopt;
    const auto offset_hours = in.digits(2);
    if (!offset_hours || !in.take(':')) return std::nullopt;
    const auto offset_minutes = in.digits(2);
    if (!offset_minutes || *offset_hours > 23 || *offset_minutes > 59) return std::nullopt;
    // An offset ahead of UTC is positive and is subtracted below; +05:30 gives 19800 seconds.
    offset_seconds = (*offset_hours * 3600 + *offset_minutes * 60) * (sign == '-' ? -1 : 1);
  }
  if (!in.at_end()) return std::nullopt;

  // Both fit: the reader takes two digits each.
  const year_month_day date{std::chrono::year{*year},
                            std::chrono::month(static_cast<unsigned>(*month)),
                            std::chrono::day(static_cast<unsigned>(*day))};
  // A second of 60 is accepted for a leap second, and in the sum below it simply becomes the first
  // second of the next minute.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;

  const std::int64_t days = sys_days{date}.time_since_epoch().count();
  const std::int64_t local = days * kSecondsPerDay + *hour * 3600 + *minute * 60 + *second;
  const UtcTime result{local - offset_seconds, nanos};

  // Keep to instants that can be written back as RFC 3339 text.
  const year_month_day utc_date{sys_days{std::chrono::days{split_days(result.seconds).first}}};
  // The range is checked on the UTC date, so 0000-01-01T00:00:00+01:00, which lands in year -1, is
  // refused.
  if (utc_date.year() < std::chrono::year{0} || utc_date.year() > std::chrono::year{9999}) {
    return std::nullopt;
  }
  return result;
}

}  // namespace bw
