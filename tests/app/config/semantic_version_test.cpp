/*
 * Tests parse_semantic_version and compare_versions. Parsing keeps the pre-release tag, drops
 * build metadata and rejects malformed text, and comparison returns -1, 0 or 1 along an ascending
 * list.
 */
#include <gtest/gtest.h>

#include "config/app_context.hpp"

namespace bw {
namespace {

TEST(SemanticVersion, ParsesReleasesAndPreReleases) {
  EXPECT_EQ(parse_semantic_version("0.2.4"), (SemanticVersion{0, 2, 4, ""}));
  EXPECT_EQ(parse_semantic_version("10.20.30-rc.1+build.5"), (SemanticVersion{10, 20, 30, "rc.1"}));
  for (const char* bad :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "-1.2.3", "1.2.3-a b", " 1.2.3"}) {
    EXPECT_FALSE(parse_semantic_version(bad)) << bad;
  }
}

TEST(SemanticVersion, OrdersAsSemanticVersioningDoes) {
  // Numeric pre-release parts compare as numbers (beta.2 before beta.11), any pre-release sorts
  // before its release, and core parts compare numerically (0.2.10 before 0.10.0).
  const char* ascending[] = {"0.2.3",        "0.2.4-alpha",   "0.2.4-alpha.1", "0.2.4-alpha.beta",
                             "0.2.4-beta.2", "0.2.4-beta.11", "0.2.4-rc.1",    "0.2.4",
                             "0.2.10",       "0.10.0",        "1.0.0"};
  // Checking adjacent pairs is enough, since together they chain through the whole order.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = *parse_semantic_version(ascending[i]);
    auto b = *parse_semantic_version(ascending[i + 1]);
    EXPECT_EQ(compare_versions(a, b), -1) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(compare_versions(b, a), 1);
    EXPECT_EQ(compare_versions(a, a), 0);
  }
}

}  // namespace
}  // namespace bw
