#include "testing/starved_child.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace bw::testing {

DescriptorLimit::DescriptorLimit(int spare) {
  ::getrlimit(RLIMIT_NOFILE, &saved_);
  // A new descriptor takes the lowest free number, and only numbers below the limit can be
  // taken: the limit goes just past the `spare`-th free number.
  rlim_t limit = 0;
  for (int free_below = 0; free_below < spare; ++limit) {
    if (::fcntl(static_cast<int>(limit), F_GETFD) == -1 && errno == EBADF) ++free_below;
  }
  rlimit lowered = saved_;
  lowered.rlim_cur = limit;
  ::setrlimit(RLIMIT_NOFILE, &lowered);
}

DescriptorLimit::~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

void expect_in_child(const TempDir& fixture, const std::function<bool()>& check) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool sound = check();
        remove_temp_tree(fixture.path());
        std::exit(sound ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace bw::testing
