/*
 * Pins down the SHA-256 helpers, the lower-case hex writer and the version-4 UUID generator.
 * Digests are compared with fixed hex strings. Hashing in pieces must equal hashing the joined
 * bytes in one go. Generated identifiers are checked with is_uuid_v4_text, and that check is first
 * shown to refuse near misses.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "crypto/random.hpp"
#include "crypto/sha256.hpp"
#include "engine/crypto/uuid_text_check.hpp"

namespace bw {
namespace {

TEST(Sha256, KnownDigestsInLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Bytes are hashed as they are, zero bytes and high bytes included.
  EXPECT_EQ(sha256_hex(std::string("a\0b\xff", 4)),
            "a37cc3026aae4d519e0b19c298fa913b4dccfdf0658cbccbb7deaa0226d5acdb");
  EXPECT_EQ(sha256_hex(std::string("a\0", 2)),
            "ffe9aaeaa2a2d5048174df0b80599ef0197ec024c4b051bc9860cff58ef7f9f3");
}

TEST(Sha256, IncrementalFeedingEqualsOneShot) {
  const std::uint8_t zero[] = {0};
  // The zero byte is passed as a one-byte array because a string literal would end at it, so "ab",
  // 0 and "c" must hash like the four-byte string.
  const Sha256Digest pieces = Sha256().update("ab").update(zero).update("c").finish();
  EXPECT_EQ(pieces, sha256(std::string("ab\0c", 4)));
}

TEST(LowerHex, HighNibbleFirst) {
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff};
  EXPECT_EQ(lower_hex(bytes), "000fa5ff");
}

TEST(UuidV4, TheFormCheckRefusesNearMisses) {
  EXPECT_TRUE(testing::is_uuid_v4_text("0123abcd-ef01-4a23-8bcd-0123456789ab"));
  // Each near miss breaks one rule: upper-case digits, version digit 3 instead of 4, variant digit
  // c, and a dash moved one place.
  EXPECT_FALSE(testing::is_uuid_v4_text("0123ABCD-ef01-4a23-8bcd-0123456789ab"));
  EXPECT_FALSE(testing::is_uuid_v4_text("0123abcd-ef01-3a23-8bcd-0123456789ab"));
  EXPECT_FALSE(testing::is_uuid_v4_text("0123abcd-ef01-4a23-cbcd-0123456789ab"));
  EXPECT_FALSE(testing::is_uuid_v4_text("0123abcd-ef014-a23-8bcd-0123456789ab"));
}

TEST(UuidV4, HasTheVersionFourTextFormAndDoesNotRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = uuid_v4();
    ASSERT_TRUE(testing::is_uuid_v4_text(id)) << id;
    seen.insert(id);
  }
  // All 1000 identifiers must differ, so the set keeps every one.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace bw
