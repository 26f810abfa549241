#include "settings/global_settings.hpp"

#include <gtest/gtest.h>

namespace bw {
namespace {

// Each test runs in a process of its own (one test per process under ctest), and restores the
// defaults when it changes them, so the first snapshot sees the initial state.
TEST(GlobalSettings, HoldsTheDefaultsUntilReplaced) {
  EXPECT_EQ(settings_snapshot(), default_settings());
}

TEST(GlobalSettings, EachReplacementBecomesTheRecordSnapshotsSee) {
  Settings first = default_settings();
  first.excluded_paths = {"/one"};
  first.large_file_min_bytes = 0;  // taken as given
  replace_settings(first);
  EXPECT_EQ(settings_snapshot(), first);

  Settings second = default_settings();
  second.appearance = "light";
  replace_settings(second);
  EXPECT_EQ(settings_snapshot(), second);

  replace_settings(default_settings());
  EXPECT_EQ(settings_snapshot(), default_settings());
}

}  // namespace
}  // namespace bw
