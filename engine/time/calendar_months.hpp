#pragma once

#include <cstdint>
#include <optional>

namespace bw {

// The last year the calendar arithmetic represents.
inline constexpr std::int64_t kLastCalendarYear = 262142;

// `ms` (milliseconds since the Unix epoch) moved forward by `months` calendar months in UTC.
// The day of the month stays, but at most the length of the new month; the time of day stays.
// nullopt when the base or the result lies after the last year the calendar represents.
std::optional<std::uint64_t> add_utc_months(std::uint64_t ms, std::uint32_t months);

}  // namespace bw
