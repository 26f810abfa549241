/*
 * Tests parse_unsigned_decimal: ASCII digits with any number of leading zeros and at most one
 * leading plus sign, up to 2^64−1; anything else gives nullopt.
 */
#include "support/decimal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace bw {
namespace {

TEST(UnsignedDecimal, AcceptsOnlyPlainUnsignedDecimals) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // One past the maximum is rejected rather than wrapped to 0, and "-0" is rejected even though
  // its value is zero.
  const std::vector<std::pair<const char*, std::optional<std::uint64_t>>> cases = {
      {"0", 0},
      {"007", 7},
      {"+42", 42},
      {"18446744073709551615", kMax},
      {"+18446744073709551615", kMax},
      {"18446744073709551616", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"++1", std::nullopt},
      {"+-1", std::nullopt},
      {"1.5", std::nullopt},
      {"12 B", std::nullopt},
      {"12B", std::nullopt},
      {"0x10", std::nullopt},
      {" 12", std::nullopt},
      {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits are not ASCII digits
      {"", std::nullopt},
  };
  for (const auto& [answer, expected] : cases) {
    EXPECT_EQ(parse_unsigned_decimal(answer), expected) << '"' << answer << '"';
  }
}

}  // namespace
}  // namespace bw
