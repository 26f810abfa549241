/*
 * Tests lexical path handling: normalize_path rewrites text without touching the disk,
 * is_normal_path_text says whether text is already in that form, and path_within and paths_equal
 * compare paths component by component.
 */
#include "policy/path_lexical.hpp"

#include <gtest/gtest.h>

#include <string>

namespace bw {
namespace {

TEST(NormalizePath, IsPurelyLexical) {
  // A ".." above the root or the start is dropped, so "../x" gives "x" and "/.." gives "/", while
  // "..." stays an ordinary name.
  const std::pair<std::string, std::string> cases[] = {
      {"/Users/a/x/../Documents/", "/Users/a/Documents"},
      {"../x", "x"},
      {"/..", "/"},
      {"/", "/"},
      {"", ""},
      {"//a//b/./c/", "/a/b/c"},
      {"./a/./b", "a/b"},
      {"a/..", ""},
      {"a/../../b", "b"},
      {"/a/b/../../..", "/"},
      {"/a/.../b", "/a/.../b"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(normalize_path(input).native(), expected) << input;
    EXPECT_TRUE(is_normal_path_text(expected)) << expected;
    // Text counts as normal exactly when normalising leaves it unchanged.
    EXPECT_EQ(is_normal_path_text(input), input == expected) << input;
  }
}

TEST(PathWithin, ComparesWholeComponentsAfterNormalising) {
  struct Case {
    std::string base, path;
    bool within;
  };
  const Case cases[] = {
      {"/a/b", "/a/b", true},       {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/c", true},     {"/a/b", "/a/bc", false},
      {"/a/b", "/a", false},        {"/", "/anything", true},
      {"/a/b", "/a/b/../c", false}, {"/a/./b", "/a/b/c/../d", true},
      {"a", "a/b", true},           {"a", "/a/b", false},
      {"/a", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_within(c.base, c.path), c.within) << c.base << " ~ " << c.path;
  }
}

// Repeated slashes, a trailing slash and an inner "." are ignored, but ".." is not resolved and a
// leading "./" still counts.
TEST(PathsEqual, IgnoresRepeatedSeparatorsAndTrailingSlashButNotDotDot) {
  EXPECT_TRUE(paths_equal("/a//b/", "/a/b"));
  EXPECT_TRUE(paths_equal("/a/./b", "/a/b"));
  EXPECT_FALSE(paths_equal("/a/../b", "/b"));
  EXPECT_FALSE(paths_equal("a/b", "/a/b"));
  EXPECT_TRUE(paths_equal("./a", "./a/"));
  EXPECT_FALSE(paths_equal("./a", "a"));
}

}  // namespace
}  // namespace bw
