#include "time/utc_time.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

TEST(DaysBefore, SubtractsWholeDaysAndFallsBackToTheEpochOnOverflow) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    UtcTime now;
    std::uint64_t days;
    UtcTime cutoff;
  };
  const Case cases[] = {
      {{1'800'000'000, 5}, 90, {1'800'000'000 - 90 * kSecondsPerDay, 5}},
      {{1'800'000'000, 5}, 0, {1'800'000'000, 5}},
      {{100, 0}, 1, {100 - kSecondsPerDay, 0}},  // before the epoch is fine
      {{100, 7}, kMax, {0, 0}},                  // the day count overflows
      {{100, 7}, kMax / 86'400, {0, 0}},         // the subtraction overflows
      // The earliest representable second is still reached without overflow.
      {{kMin + 86'400, 3}, 1, {kMin, 3}},
      {{kMin + 86'399, 3}, 1, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(days_before(c.now, c.days), c.cutoff)
        << c.now.seconds << " minus " << c.days << " days";
  }
}

}  // namespace
}  // namespace bw
