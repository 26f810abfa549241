#include "error/named_lock.hpp"

#include <gtest/gtest.h>

#include <system_error>
#include <thread>

namespace bw {
namespace {

// A mutex that cannot be taken, as when the system refuses the lock.
struct BrokenMutex {
  void lock() {
    throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
  }
  void unlock() {}
};

// Whether another thread can take the mutex now (trying it on the owning thread is undefined).
bool taken_elsewhere(std::mutex& mutex) {
  bool taken = false;
  std::thread([&] {
    taken = mutex.try_lock();
    if (taken) mutex.unlock();
  }).join();
  return taken;
}

TEST(NamedLock, HoldsTheMutexWhileTheGuardLives) {
  std::mutex mutex;
  {
    const auto guard = lock_named(mutex, "job lock");
    EXPECT_TRUE(guard.owns_lock());
    EXPECT_FALSE(taken_elsewhere(mutex));
  }
  EXPECT_TRUE(taken_elsewhere(mutex));
}

TEST(NamedLockDeathTest, ALockThatCannotBeTakenEndsTheProcessWithItsName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  BrokenMutex broken;
  EXPECT_DEATH(lock_named(broken, "confirm store lock"), "^confirm store lock\n$");
}

}  // namespace
}  // namespace bw
