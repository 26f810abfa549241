#include "support/byte_text.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// The same words as the page's own size texts, so a warning reads like the figures beside it.
TEST(ByteText, MatchesThePagesSizeTexts) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 KB"},
      {999'999, "1000.0 KB"},
      {1'250'000, "1.3 MB"},
      {3'493'888, "3.5 MB"},
      {1'500'000'000, "1.50 GB"},
      {2'000'000'000'000'000, "2000.00 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(byte_text(c.bytes), c.text) << c.bytes;
}

}  // namespace
}  // namespace bw
