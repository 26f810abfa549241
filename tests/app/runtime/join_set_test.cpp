/*
 * Checks that a JoinSet over a Runtime hands back each spawned task's outcome through next() as
 * the tasks finish, with a thrown exception arriving as a failure text, and that stop_all ends the
 * waiting and signals each task's stop token.
 */
#include "runtime/join_set.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <stdexcept>

namespace bw {
namespace {

TEST(JoinSet, ResultsComeInTheOrderTheTasksFinish) {
  Runtime runtime;
  JoinSet<int> set(runtime);
  std::latch release_first(1);
  set.spawn([&](std::stop_token) {
    release_first.wait();
    return 1;
  });
  set.spawn([](std::stop_token) { return 2; });
  set.spawn([](std::stop_token) -> int { throw std::runtime_error("no outcome"); });
  std::vector<int> order;
  int failures = 0;
  while (auto result = set.next()) {
    if (*result) {
      order.push_back(**result);
      // The first task is released only after another result has arrived, which forces the order 2
      // then 1, so the check cannot pass just by spawn order.
      if (order.size() == 1) release_first.count_down();  // the first waits for another
    } else {
      ++failures;
      EXPECT_EQ(result->error().description, "task failed: no outcome");
    }
  }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(JoinSet, StopAllEndsTheWaitAndAsksTasksToStop) {
  Runtime runtime;
  JoinSet<int> set(runtime);
  std::latch started(1);
  std::atomic<bool> saw_stop = false;
  set.spawn([&](std::stop_token stop) {
    started.count_down();
    while (!stop.stop_requested()) std::this_thread::yield();
    saw_stop = true;
    return 0;
  });
  started.wait();
  set.stop_all();
  EXPECT_FALSE(set.next().has_value());
  while (!saw_stop) std::this_thread::yield();
}

}  // namespace
}  // namespace bw
