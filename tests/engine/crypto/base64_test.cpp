/*
 * Checks the base64 codec with the standard alphabet and "=" padding: each case must encode to its
 * text and decode back to the same bytes, and every malformed text must fail to decode.
 */
#include <gtest/gtest.h>

#include "crypto/base64.hpp"

namespace bw {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardAlphabetWithPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    auto decoded = base64_decode(c.text);
    // A failed decode stops this case at once and prints the text that failed.
    ASSERT_TRUE(decoded) << c.text;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
  }
}

TEST(Base64, RefusesAnythingElse) {
  for (const char* bad :
       {"Zg", "Zg=", "Z===", "Zm9v\n", "Zm 9", "Zm-_", "Zg==Zg==", "====", "Zm=v"}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace bw
