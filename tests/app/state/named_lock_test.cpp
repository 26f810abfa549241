/*
 * Tests NamedLock: lock() returns a guard that gives access to the guarded value while it lives,
 * the arguments after the name construct the value, and name() returns the name. A guard taken and
 * dropped while an exception is being handled leaves the lock usable. A guard destroyed by an
 * exception unwinding through it leaves the lock so that the next locking ends the process, and
 * the death output begins with the expected name line.
 */
#include "state/named_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace bw {
namespace {

TEST(NamedLock, GuardsItsValue) {
  // After the name, three and seven build a vector of three sevens.
  NamedLock<std::vector<int>> lock("numbers lock", std::size_t{3}, 7);
  {
    auto numbers = lock.lock();
    EXPECT_EQ(numbers->size(), 3u);
    numbers->push_back(1);
  }
  EXPECT_EQ(lock.lock()->size(), 4u);
  EXPECT_EQ(lock.name(), "numbers lock");
}

TEST(NamedLock, AnExceptionThatPassesAGuardNotHeldByItLeavesTheLockWhole) {
  NamedLock<int> lock("count lock", 1);
  try {
    throw std::runtime_error("outside");
  } catch (const std::exception&) {
    auto value = lock.lock();  // taken and released while an exception is being handled
    *value = 2;
  }
  EXPECT_EQ(*lock.lock(), 2);
}

using NamedLockDeathTest = ::testing::Test;

TEST_F(NamedLockDeathTest, ALockWhoseHolderFailedEndsTheProcessWithItsName) {
  // The threadsafe style re-runs the test binary for each death statement instead of only forking
  // the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto fail_while_holding = [](NamedLock<Catalog>& catalog) {
    try {
      // The guard is destroyed by the unwinding of the exception thrown while it is held.
      auto held = catalog.lock();
      (*held)["pkg_npm"];
      throw std::runtime_error("failed half way");
    } catch (const std::runtime_error&) {
    }
  };
  // The pattern anchors "catalog lock" at the very start of the death output.
  EXPECT_DEATH(
      {
        AppState state(Settings{});
        fail_while_holding(state.catalog);
        (void)state.catalog.lock();
      },
      "^catalog lock\n");
  // The second holder fails the same way, and locking again through lock_as must end the process
  // with "settings" as the first line.
  EXPECT_DEATH(
      {
        AppState state(Settings{});
        try {
          auto held = state.current_settings.lock();
          throw std::runtime_error("failed");
        } catch (const std::runtime_error&) {
        }
        (void)state.current_settings.lock_as(kSettingsCopyLock);
      },
      "^settings\n");
}

}  // namespace
}  // namespace bw
