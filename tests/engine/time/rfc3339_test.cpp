/*
 * Tests the RFC 3339 writer and reader on UtcTime values, which hold seconds since the Unix epoch
 * plus nanoseconds. As the cases show, format_rfc3339 writes UTC ending in Z, with no fraction for
 * whole seconds and otherwise the shortest of 3, 6 or 9 digits that holds the nanoseconds exactly.
 * parse_rfc3339 accepts any offset and returns the same instant in UTC, or nullopt for malformed
 * text. Every written form is parsed back to check the round trip. utc_now, add_seconds and
 * UtcTime ordering are checked last.
 */
#include "time/rfc3339.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

// 2024-03-01T12:34:56Z
constexpr std::int64_t kSample = 1709296496;

// Each case is checked both ways: formatting gives the text, and parsing that text gives back the
// same UtcTime. Example: 123,456,000 ns does not fit in three digits, since 123 would drop
// 456,000, so six digits are written: .123456.
TEST(Rfc3339, WritesUtcWithTheShortestOfThreeFractionWidths) {
  struct Case {
    UtcTime time;
    std::string text;
  };
  // -1 seconds with 500,000,000 ns is half a second before the epoch, so negative seconds carry a
  // non-negative nanosecond part; the last case is the latest instant a four-digit year can hold.
  const std::vector<Case> cases = {
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{kSample, 0}, "2024-03-01T12:34:56Z"},
      {{kSample, 250'000'000}, "2024-03-01T12:34:56.250Z"},
      {{kSample, 1'000'000}, "2024-03-01T12:34:56.001Z"},
      {{kSample, 123'456'000}, "2024-03-01T12:34:56.123456Z"},
      {{kSample, 1'000}, "2024-03-01T12:34:56.000001Z"},
      {{kSample, 123'456'789}, "2024-03-01T12:34:56.123456789Z"},
      {{kSample, 1}, "2024-03-01T12:34:56.000000001Z"},
      {{-1, 500'000'000}, "1969-12-31T23:59:59.500Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
      {{253402300799, 999'999'999}, "9999-12-31T23:59:59.999999999Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
  }
}

// Offsets are subtracted: 14:34:56+02:00 minus two hours is 12:34:56Z, and -05:30 adds five and a
// half hours to 07:04:56. Lowercase t and z and a space separator are accepted, and a
// thirteen-digit fraction gives 123,456,789 ns.
TEST(Rfc3339, ReadsAnyOffsetAsTheSameInstantInUtc) {
  struct Case {
    std::string text;
    UtcTime time;
  };
  const std::vector<Case> cases = {
      {"2024-03-01T14:34:56+02:00", {kSample, 0}},
      {"2024-03-01T07:04:56-05:30", {kSample, 0}},
      {"2024-03-01T12:34:56+00:00", {kSample, 0}},
      {"2024-03-01T12:34:56-00:00", {kSample, 0}},
      {"2024-03-02T00:04:56.5+11:30", {kSample, 500'000'000}},
      {"2024-03-01t12:34:56z", {kSample, 0}},
      {"2024-03-01 12:34:56Z", {kSample, 0}},
      {"2024-03-01T12:34:56.1234567891234Z", {kSample, 123'456'789}},
      {"2024-03-01T12:34:56.000Z", {kSample, 0}},
      // A leap second is the first second of the next minute.
      {"2016-12-31T23:59:60Z", {1483228800, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
  }
  // A time parsed with an offset writes back in UTC and keeps its three-digit fraction.
  EXPECT_EQ(format_rfc3339(*parse_rfc3339("2024-03-01T14:34:56.250+02:00")),
            "2024-03-01T12:34:56.250Z");
}

// Every string must give nullopt, from shape errors to out-of-range fields; the last two offsets
// move the instant outside years 0000 to 9999 once converted to UTC.
TEST(Rfc3339, RefusesTextsThatAreNotRfc3339) {
  const std::vector<std::string> bad = {
      "",
      "2024-03-01",
      "2024-03-01T12:34:56",              // no offset
      "2024-03-01T12:34Z",                // no seconds
      "2024-3-01T12:34:56Z",              // one-digit month
      "2024-13-01T12:34:56Z",             // month 13
      "2024-00-01T12:34:56Z",             // month 0
      "2023-02-29T12:34:56Z",             // not a leap year
      "2024-04-31T12:34:56Z",             // April has 30 days
      "2024-03-01T24:00:00Z",             // hour 24
      "2024-03-01T12:60:00Z",             // minute 60
      "2024-03-01T12:34:61Z",             // second 61
      "2024-03-01T12:34:56.Z",            // empty fraction
      "2024-03-01T12:34:56+0200",         // offset without colon
      "2024-03-01T12:34:56+24:00",        // offset hour 24
      "2024-03-01T12:34:56+02:60",        // offset minute 60
      "2024-03-01T12:34:56Z ",            // trailing text
      " 2024-03-01T12:34:56Z",            // leading text
      "2024-03-01X12:34:56Z",             // wrong separator
      "+2024-03-01T12:34:56Z",            // signed year
      "0000-01-01T00:00:00+00:01",        // before the year 0000 in UTC
      "9999-12-31T23:59:59-00:01",        // after the year 9999 in UTC
      "2024-03-01T12:34:56\xEF\xBC\xBA",  // a full-width Z
  };
  for (const std::string& text : bad) {
    EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
  }
}

// add_seconds shifts only the seconds and leaves the nanoseconds unchanged; ordering falls back to
// nanoseconds when the seconds are equal.
TEST(UtcTime, NowIsCurrentAndAddSecondsKeepsTheNanoseconds) {
  const UtcTime now = utc_now();
  EXPECT_GT(now.seconds, 1'600'000'000);  // after September 2020
  EXPECT_LT(now.nanoseconds, 1'000'000'000u);
  const UtcTime later = add_seconds(now, 300);
  EXPECT_EQ(later.seconds, now.seconds + 300);
  EXPECT_EQ(later.nanoseconds, now.nanoseconds);
  EXPECT_LT(now, later);
  EXPECT_LT((UtcTime{5, 1}), (UtcTime{5, 2}));
}

}  // namespace
}  // namespace bw
