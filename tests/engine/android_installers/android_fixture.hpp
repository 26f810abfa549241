#pragma once

#include "testing/settings_home_fixture.hpp"

namespace bw::testing {

// The settings fixture with no Android SDK variables set.
class AndroidInstallersTest : public SettingsHomeTest {
 protected:
  ScopedEnv android_home_{"ANDROID_HOME", std::nullopt};
  ScopedEnv sdk_root_{"ANDROID_SDK_ROOT", std::nullopt};
};

}  // namespace bw::testing
