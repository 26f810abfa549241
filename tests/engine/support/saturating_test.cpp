/*
 * Tests sat_add, sat_mul and sat_sub, which clamp at the uint64 maximum or at zero instead of
 * wrapping.
 */
#include "support/saturating.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace bw {
namespace {

constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

TEST(Saturating, StopsAtTheLargestValueInsteadOfWrapping) {
  EXPECT_EQ(sat_add(2, 3), 5u);
  EXPECT_EQ(sat_add(kMax - 1, 1), kMax);
  EXPECT_EQ(sat_add(kMax - 1, 2), kMax);
  EXPECT_EQ(sat_mul(123, 1024), 125952u);
  // kMax / 512 + 1 is 2^55, and 2^55 × 512 is 2^64, just one past kMax, so the product clamps.
  EXPECT_EQ(sat_mul(kMax / 512 + 1, 512), kMax);
  EXPECT_EQ(sat_sub(3, 5), 0u);
  EXPECT_EQ(sat_sub(5, 3), 2u);
}

}  // namespace
}  // namespace bw
