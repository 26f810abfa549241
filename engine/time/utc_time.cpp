/*
 * Reads the system clock into a UtcTime and does checked arithmetic on UtcTime values: conversion
 * to Unix milliseconds, and shifts by days or seconds.
 */
#include "time/utc_time.hpp"

#include <ctime>

#include "error/fatal_error.hpp"

namespace bw {

UtcTime utc_now() {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) fatal_error("system clock unavailable");
  return UtcTime{static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::uint64_t unix_ms(UtcTime time) {
  if (time.seconds < 0) return 0;
  // Nanoseconds are truncated to whole milliseconds: 5 s and 1'999'999 ns give 5001.
  return static_cast<std::uint64_t>(time.seconds) * 1000 + time.nanoseconds / 1'000'000;
}

UtcTime days_before(UtcTime time, std::uint64_t days) {
  std::uint64_t span = 0;
  std::int64_t seconds = 0;
  // Both the product days*86400 and the subtraction are checked; if either overflows, the result
  // is the zero UtcTime rather than a wrapped value.
  if (__builtin_mul_overflow(days, static_cast<std::uint64_t>(kSecondsPerDay), &span) ||
      __builtin_sub_overflow(time.seconds, span, &seconds)) {
    return UtcTime{};
  }
  return UtcTime{seconds, time.nanoseconds};
}

UtcTime add_seconds(UtcTime time, std::int64_t delta) {
  std::int64_t seconds = 0;
  if (__builtin_add_overflow(time.seconds, delta, &seconds)) fatal_error("time overflow");
  return UtcTime{seconds, time.nanoseconds};
}

}  // namespace bw
