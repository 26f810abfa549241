#pragma once

#include <gtest/gtest.h>

#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"

namespace bw::testing {

// Starts every test with an empty size cache and a clear partial flag on the test's thread.
class FreshSizingState : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_size_cache();
    scan_partial_flag = false;
  }
};

}  // namespace bw::testing
