/*
 * Checks the rule that tells whether a path is an app bundle's executable, and the process-wide
 * seam that sets which executable path the running program counts as. The table pins the rule case
 * by case, and the seam test shows that setting a bundle path, then clearing it, switches the
 * answer on and back off.
 */
#include "platform/app_bundle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bw {
namespace {

TEST(AppBundle, TheLayoutRule) {
  struct Case {
    std::string path;
    bool expected;
  };
  // Going by these cases, a match needs a non-empty name ending in exactly ".app", then "Contents"
  // and "MacOS" with that exact case, then the file directly inside. The ".app" folder must be
  // present, so a path that starts at "Contents" fails, as does an empty one.
  const std::vector<Case> cases = {
      {"/Applications/Brackenwolde.app/Contents/MacOS/brackenwolde", true},
      {"/build/Brackenwolde.app/Contents/MacOS/brackenwolde", true},
      {"/x/Other.app/Contents/MacOS/any", true},
      {"/x/Brackenwolde.App/Contents/MacOS/brackenwolde", false},
      {"/x/Brackenwolde.app/contents/MacOS/brackenwolde", false},
      {"/x/Brackenwolde.app/Contents/macos/brackenwolde", false},
      {"/x/Brackenwolde.apps/Contents/MacOS/brackenwolde", false},
      {"/x/Brackenwolde/Contents/MacOS/brackenwolde", false},
      {"/x/.app/Contents/MacOS/brackenwolde", false},
      {"/x/Brackenwolde.app/Contents/MacOS/inner/brackenwolde", false},
      {"/Contents/MacOS/brackenwolde", false},
      {"Contents/MacOS/brackenwolde", false},
      {"/MacOS/brackenwolde", false},
      {"brackenwolde", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_app_bundle_executable(c.path), c.expected) << c.path;
}

// The seam is shared by the whole process, so it ends cleared to leave later tests seeing the test
// binary's real, unbundled path.
TEST(AppBundle, ATestProgramRunsOutsideABundleUnlessTheSeamSaysOtherwise) {
  EXPECT_FALSE(running_in_app_bundle());
  set_bundle_executable_path("/b/Brackenwolde.app/Contents/MacOS/brackenwolde");
  EXPECT_TRUE(running_in_app_bundle());
  set_bundle_executable_path(std::nullopt);
  EXPECT_FALSE(running_in_app_bundle());
}

}  // namespace
}  // namespace bw
