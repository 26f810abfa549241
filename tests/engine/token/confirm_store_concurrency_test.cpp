/*
 * Checks that ConfirmStore stays correct under concurrent use: one token raced by many threads is
 * accepted exactly once, and separate tokens issued and verified side by side all succeed. Each
 * test joins its threads by clearing the jthread vector before it reads the atomic counter.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

#include "token/confirm_store.hpp"
#include "token/selection_digest.hpp"

namespace bw {
namespace {

TEST(ConfirmStoreConcurrency, ATokenPresentedByManyThreadsAtOnceIsAcceptedOnce) {
  constexpr int kThreads = 16;
  ConfirmStore store;
  const std::vector<std::string> ids = {"a", "b"};
  for (int round = 0; round < 50; ++round) {
    const std::string token = store.issue_confirm_token(selection_digest(ids), 10);
    // The barrier releases all sixteen threads together so their verify calls overlap, and a count
    // of one per round shows a token is spent by exactly one caller.
    std::barrier start(kThreads);
    std::atomic<int> accepted = 0;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        start.arrive_and_wait();
        // The ids come in the opposite order from issue, so acceptance also needs verify to order
        // them before digesting.
        if (store.verify_confirm_token(token, {"b", "a"}, 10)) ++accepted;
      });
    }
    threads.clear();
    ASSERT_EQ(accepted.load(), 1) << "round " << round;
  }
}

TEST(ConfirmStoreConcurrency, TokensIssuedAndUsedInParallelDoNotDisturbEachOther) {
  constexpr int kThreads = 8;
  ConfirmStore store;
  std::atomic<int> accepted = 0;
  std::vector<std::jthread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::vector<std::string> ids = {std::to_string(t), std::to_string(i)};
        std::vector<std::string> sorted = ids;
        // Issue gets the digest of the sorted pair while verify gets it unsorted; for t=3, i=10
        // the pair "3","10" sorts byte-wise to "10","3".
        sort_item_ids(sorted);
        const std::string token =
            store.issue_confirm_token(selection_digest(sorted), static_cast<std::uint64_t>(i));
        if (store.verify_confirm_token(token, ids, static_cast<std::uint64_t>(i))) ++accepted;
      }
    });
  }
  threads.clear();
  EXPECT_EQ(accepted.load(), kThreads * 200);
}

}  // namespace
}  // namespace bw
