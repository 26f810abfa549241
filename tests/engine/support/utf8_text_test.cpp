/*
 * Tests the UTF-8 text helpers. lossy_utf8 puts one U+FFFD in place of each maximal ill-formed
 * subpart, and is_valid_utf8 reports whether the input needed any. path_text shows a path's raw
 * bytes through the same lossy conversion. first_word and trim_space treat Unicode white space
 * such as no-break and ideographic spaces as separators. text_lines splits on LF with an optional
 * CR, and ascii_lower changes only ASCII letters.
 */
#include "support/utf8_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace bw {
namespace {

// One row gives the input, its expected lossy form and whether the input is valid UTF-8 as it
// stands.
struct LossyCase {
  std::string input;
  std::string expected;
  bool valid;
};

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(Utf8Text, LossyConversionReplacesEachMaximalSubpart) {
  // A valid start of a sequence that is cut off gives one replacement: E2 82 followed by "a" gives
  // one U+FFFD, then "a". A byte that cannot follow its lead gives a replacement for the lead and
  // one for each byte after it: ED A0 80 gives three.
  const LossyCase cases[] = {
      {"", "", true},
      {"plain/ascii", "plain/ascii", true},
      {"caf\xC3\xA9", "caf\xC3\xA9", true},
      {"\xE2\x80\x94 \xE2\x89\xA5 \xE2\x80\xA6", "\xE2\x80\x94 \xE2\x89\xA5 \xE2\x80\xA6", true},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
      {"a\xFF"
       "b",
       "a" + R + "b", false},
      {"\xC0\xAF", R + R, false},  // overlong lead, lone continuation
      {"\xE2\x82"
       "a",
       R + "a", false},                            // truncated three-byte sequence
      {"\xE2\x82", R, false},                      // truncated at the end
      {"\xED\xA0\x80", R + R + R, false},          // surrogate: lead valid, second not
      {"\xF4\x90\x80\x80", R + R + R + R, false},  // above U+10FFFF
      {"\xF0\x9F\x98", R, false},                  // one subpart of three bytes
      {"\x80\x80", R + R, false},                  // continuation bytes alone
      {"\xE0\x80\x80", R + R + R, false},          // overlong three-byte form
      {"x\xF0\x9F\x98\xF0\x9F\x98\x80", "x" + R + "\xF0\x9F\x98\x80", false},
  };
  // In the last case, the cut-off F0 9F 98 becomes a single U+FFFD, and the complete four-byte
  // character after it is kept.
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << ::testing::PrintToString(c.input);
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << ::testing::PrintToString(c.input);
  }
}

TEST(Utf8Text, PathTextUsesTheRawBytes) {
  EXPECT_EQ(path_text(std::filesystem::path("/tmp/\xFFx")), "/tmp/" + R + "x");
}

TEST(Utf8Text, WordsAndTrimmingUseUnicodeWhiteSpace) {
  const std::string nbsp = "\xC2\xA0", ideographic = "\xE3\x80\x80";
  EXPECT_EQ(first_word("123\t/p\n"), "123");
  EXPECT_EQ(first_word(" \n "), "");
  EXPECT_EQ(first_word(""), "");
  EXPECT_EQ(first_word(nbsp + "42" + ideographic + "x"), "42");
  EXPECT_EQ(first_word("caf\xC3\xA9 x"), "caf\xC3\xA9");
  EXPECT_EQ(trim_space("  /usr/local/cache\n"), "/usr/local/cache");
  EXPECT_EQ(trim_space(nbsp + "a b" + ideographic), "a b");
  EXPECT_EQ(trim_space(" \t\r\n"), "");
}

TEST(TextHelpers, LinesAndLowerCase) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(text_lines(""), Lines{});
  // The CR of a CRLF is dropped and a blank line in the middle is kept, but the final newline adds
  // no empty last line.
  EXPECT_EQ(text_lines("a\r\n\nb\n"), (Lines{"a", "", "b"}));
  // A CR at the very end is dropped too, so "b\r" gives "b".
  EXPECT_EQ(text_lines("a\nb\r"), (Lines{"a", "b"}));
  // The two-byte É passes through unchanged; only ASCII letters are lowered.
  EXPECT_EQ(ascii_lower(std::string("DMG.Pkg-\xC3\x89")), "dmg.pkg-\xC3\x89");
}

}  // namespace
}  // namespace bw
