#include "testing/starved_child.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

namespace bw::testing {
namespace {

// Sets an environment variable for the lifetime of the object, then restores the old value.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The parent's options for the undefined-behaviour checker, with reports that can go on
// (only the type check of virtual calls) no longer ending the child. A later option wins.
std::string starved_checker_options() {
  const char* parent = std::getenv("UBSAN_OPTIONS");
  return (parent ? std::string(parent) + ":" : std::string()) + "halt_on_error=0";
}

}  // namespace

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
  // The threadsafe style starts the child afresh, so it reads its options from this.
  const ScopedEnvironment options("UBSAN_OPTIONS", starved_checker_options());
  EXPECT_EXIT(
      {
        const bool sound = check();
        remove_temp_tree(fixture.path());
        std::exit(sound ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace bw::testing
