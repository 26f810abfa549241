/*
 * Checks CountingSemaphore permits: acquire and try_acquire take from a fixed count, and a Permit
 * gives its unit back when it is released, moved over or reset, from any thread. A blocked acquire
 * ends when a permit comes back, or with no permit when its stop token fires.
 */
#include "runtime/semaphore.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace bw {
namespace {

TEST(CountingSemaphore, PermitsAreCountedAndGivenBackWhereverTheyAreDropped) {
  auto semaphore = CountingSemaphore::create(2);
  auto first = semaphore->acquire();
  auto second = semaphore->try_acquire();
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(semaphore->try_acquire().has_value());
  EXPECT_EQ(semaphore->available(), 0u);

  // A permit handed to another thread is given back there.
  std::thread([permit = std::move(*first)]() mutable { permit.release(); }).join();
  EXPECT_EQ(semaphore->available(), 1u);

  CountingSemaphore::Permit moved = std::move(*second);
  EXPECT_FALSE(second->held());
  EXPECT_TRUE(moved.held());
  // Assigning an empty Permit gives back the unit that moved held, so available goes from 1 to 2,
  // while the moved-from second gives nothing back.
  moved = CountingSemaphore::Permit();
  EXPECT_EQ(semaphore->available(), 2u);
}

TEST(CountingSemaphore, AWaitingAcquireEndsWhenAPermitComesBackOrOnStop) {
  auto semaphore = CountingSemaphore::create(1);
  auto held = semaphore->acquire();
  std::optional<CountingSemaphore::Permit> got;
  std::thread waiter([&] { got = semaphore->acquire(); });
  held.reset();
  waiter.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->held());

  std::stop_source stop;
  std::optional<CountingSemaphore::Permit> refused;
  std::thread stopped([&] { refused = semaphore->acquire(stop.get_token()); });
  stop.request_stop();
  stopped.join();
  // The stop is requested while the one permit is still held by got, so the acquire can only end
  // through the token, with no permit.
  EXPECT_FALSE(refused.has_value());
}

TEST(CountingSemaphore, ScanPermitsAreTwoToFour) {
  const std::size_t permits = scan_permit_count();
  EXPECT_GE(permits, 2u);
  EXPECT_LE(permits, 4u);
}

}  // namespace
}  // namespace bw
