/*
 * Pins down how item ids are ordered and hashed into a selection digest: a byte-wise sort, a
 * SHA-256 over each id followed by a zero byte, and repeated ids collapsing to one.
 */
#include "token/selection_digest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/sha256.hpp"

namespace bw {
namespace {

TEST(SortItemIds, OrdersByUnsignedBytesPrefixesFirstAndKeepsDuplicates) {
  // The first byte of the two-byte name, 0xC3, exceeds every ASCII byte, so under unsigned
  // comparison it sorts last, and "B" (0x42) sorts before "a" (0x61).
  std::vector<std::string> ids = {"b", "\xC3\xA9", "ab", "a", "B", "b", ""};
  sort_item_ids(ids);
  EXPECT_EQ(ids, (std::vector<std::string>{"", "B", "a", "ab", "b", "b", "\xC3\xA9"}));
}

TEST(SelectionDigest, EachIdIsFollowedByAZeroByte) {
  // The terminator keeps {"a","bc"} apart from {"ab","c"}, since both would otherwise hash "abc".
  EXPECT_EQ(selection_digest(std::vector<std::string>{"a", "bc"}),
            sha256_hex(std::string("a\0bc\0", 5)));
  EXPECT_NE(selection_digest(std::vector<std::string>{"a", "bc"}),
            selection_digest(std::vector<std::string>{"ab", "c"}));
  // A repeat selects nothing more.
  EXPECT_EQ(selection_digest(std::vector<std::string>{"a", "b"}),
            selection_digest(std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST(SelectionDigest, TheEmptySelectionIsTheDigestOfNoInput) {
  EXPECT_EQ(selection_digest({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace bw
