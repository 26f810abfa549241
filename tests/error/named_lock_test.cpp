#include "error/named_lock.hpp"

#include <gtest/gtest.h>

#include <system_error>

namespace bw {
namespace {

// A mutex that cannot be taken, as when the system refuses the lock.
struct BrokenMutex {
  void lock() {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  void unlock() {}
};

TEST(NamedLock, HoldsTheMutexWhileTheGuardLives) {
  std::mutex mutex;
  {
    const auto guard = lock_named(mutex, "job lock");
    EXPECT_TRUE(guard.owns_lock());
    EXPECT_FALSE(mutex.try_lock());
  }
  EXPECT_TRUE(mutex.try_lock());
  mutex.unlock();
}

TEST(NamedLockDeathTest, ALockThatCannotBeTakenEndsTheProcessWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BrokenMutex broken;
  EXPECT_DEATH(lock_named(broken, "confirm store lock"), "^confirm store lock\n$");
}

}  // namespace
}  // namespace bw
