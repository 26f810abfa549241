/*
 * Exercises ConfirmStore's single-use confirm tokens against a clock the test moves by hand. A
 * token binds a selection digest and a total, survives mismatches, is consumed by its first match,
 * expires 300 seconds after issue, and only the newest kMaxTokens are kept. The fixture issues one
 * token for kSelection with total 4096 when it is built, so each TEST_F starts with that token
 * live. Errors are checked both by their message text and against the EngineError factories.
 */
#include "token/confirm_store.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "token/selection_digest.hpp"

namespace bw {
namespace {

// A clock the test moves by hand.
struct FakeClock {
  UtcTime now{1'700'000'000, 123'456'789};
  // The lambda captures this, so the FakeClock must outlive the store; the fixture declares time
  // before store, so it is built first and destroyed last.
  ConfirmStore::Clock clock() {
    return [this] { return now; };
  }
};

// Takes the ids by value, so only a copy is sorted before hashing.
std::string digest_of(std::vector<std::string> ids) {
  sort_item_ids(ids);
  return selection_digest(ids);
}

const std::vector<std::string> kSelection = {"c1", "a2", "b3"};

class ConfirmStoreTest : public ::testing::Test {
 protected:
  FakeClock time;
  ConfirmStore store{time.clock()};
  std::string token = store.issue_confirm_token(digest_of(kSelection), 4096);
};

TEST_F(ConfirmStoreTest, TheSameIdsInAnyOrderSucceedOnceOnly) {
  // An id sent twice is the same selection.
  EXPECT_TRUE(store.verify_confirm_token(token, {"b3", "c1", "a2", "c1"}, 4096));
  const auto again = store.verify_confirm_token(token, kSelection, 4096);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "confirm token invalid or expired");
}

// After four wrong selections and the totals 4097 and 4095, the exact selection with 4096 still
// succeeds, so a mismatch never consumes the token.
TEST_F(ConfirmStoreTest, AnotherSelectionOrTotalIsAMismatchAndTheTokenStaysUsable) {
  const std::vector<std::vector<std::string>> wrong_selections = {
      {"c1", "a2"},              // one id missing
      {"c1", "a2", "b3", "d4"},  // one id more
      {"c1", "a2", "b4"},
      {},
  };
  for (const auto& ids : wrong_selections) {
    const auto result = store.verify_confirm_token(token, ids, 4096);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "confirm token does not match selection");
  }
  EXPECT_EQ(store.verify_confirm_token(token, kSelection, 4097).error(),
            EngineError::token_mismatch());
  EXPECT_EQ(store.verify_confirm_token(token, kSelection, 4095).error(),
            EngineError::token_mismatch());
  EXPECT_TRUE(store.verify_confirm_token(token, kSelection, 4096));
}

// Expiry is inclusive: at issue time plus exactly 300 s the first token is accepted, and 1 ns
// later the second, issued at the same instant, is rejected as invalid rather than as a mismatch.
TEST_F(ConfirmStoreTest, ValidAtTheExpiryInstantInvalidOneNanosecondLater) {
  const std::string second = store.issue_confirm_token(digest_of(kSelection), 4096);
  time.now = add_seconds(time.now, 300);
  EXPECT_TRUE(store.verify_confirm_token(token, kSelection, 4096));
  time.now.nanoseconds += 1;
  EXPECT_EQ(store.verify_confirm_token(second, kSelection, 4096).error(),
            EngineError::token_invalid());
}

// An expired token is removed when presented, so moving the clock back to issue time still finds
// nothing.
TEST_F(ConfirmStoreTest, PresentedAfter301SecondsItIsInvalidAndRemoved) {
  time.now = add_seconds(time.now, 301);
  EXPECT_EQ(store.verify_confirm_token(token, kSelection, 4096).error(),
            EngineError::token_invalid());
  // Turning the clock back does not revive it.
  time.now = add_seconds(time.now, -301);
  EXPECT_EQ(store.verify_confirm_token(token, kSelection, 4096).error(),
            EngineError::token_invalid());
}

// Expiry is judged before the selection and total, so the invalid error wins over a mismatch.
TEST_F(ConfirmStoreTest, AnExpiredTokenIsInvalidEvenWithAWrongSelection) {
  time.now = add_seconds(time.now, 301);
  EXPECT_EQ(store.verify_confirm_token(token, {"x"}, 1).error(), EngineError::token_invalid());
}

// Only the exact string is found: a trailing space or a 35-character prefix is as unknown as the
// empty token, and none of these consume the real one.
TEST_F(ConfirmStoreTest, UnknownAndEmptyTokensAreInvalid) {
  for (const std::string& presented :
       {std::string(), std::string("nope"), token + " ", token.substr(0, 35)}) {
    const auto result = store.verify_confirm_token(presented, kSelection, 4096);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "confirm token invalid or expired");
  }
  EXPECT_TRUE(store.verify_confirm_token(token, kSelection, 4096));
}

TEST_F(ConfirmStoreTest, PreviewsNeverRunLeaveOnlyTheLatestTokensBehind) {
  std::vector<std::string> issued;
  // Issuing three times kMaxTokens pushes out the fixture token and all but the last kMaxTokens;
  // each uses its index as total, so it can be verified by index later.
  for (std::size_t i = 0; i < 3 * ConfirmStore::kMaxTokens; ++i) {
    issued.push_back(store.issue_confirm_token(digest_of(kSelection), i));
  }
  EXPECT_EQ(store.verify_confirm_token(token, kSelection, 4096).error(),
            EngineError::token_invalid());
  const std::size_t first_kept = issued.size() - ConfirmStore::kMaxTokens;
  EXPECT_EQ(store.verify_confirm_token(issued[first_kept - 1], kSelection, first_kept - 1).error(),
            EngineError::token_invalid());
  for (std::size_t i = first_kept; i < issued.size(); ++i) {
    EXPECT_TRUE(store.verify_confirm_token(issued[i], kSelection, i)) << i;
  }
}

// The default constructor uses the system clock; 36 characters is the length of a hyphenated UUID
// string, and two tokens for the same empty selection differ and both verify.
TEST(ConfirmStore, TokensAreDistinctUuidsAndTheEmptySelectionWorks) {
  ConfirmStore store;  // the system clock
  const std::string a = store.issue_confirm_token(selection_digest({}), 0);
  const std::string b = store.issue_confirm_token(selection_digest({}), 0);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(store.verify_confirm_token(a, {}, 0));
  EXPECT_TRUE(store.verify_confirm_token(b, {}, 0));
}

}  // namespace
}  // namespace bw
