#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "time/utc_time.hpp"

namespace bw {

// RFC 3339 text in UTC: YYYY-MM-DDTHH:MM:SS, a fraction only when the nanoseconds are not
// zero (3 digits for whole milliseconds, 6 for whole microseconds, otherwise 9), then "Z".
// Meant for instants of the years 0000 to 9999, the range RFC 3339 can express.
std::string format_rfc3339(UtcTime time);

// Reads any RFC 3339 date-time ("T", "t" or a space between date and time; "Z", "z" or a
// numeric offset) and converts it to UTC. Fraction digits past the ninth are dropped, and a
// leap second (:60) counts as the first second of the next minute. Texts that are not
// RFC 3339, and instants outside the years 0000 to 9999 in UTC, give nullopt.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

}  // namespace bw
