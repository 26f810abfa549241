/*
 * Tests that load_startup_state reads the settings file into both the shared state's
 * current_settings and the value settings_snapshot returns, and leaves the file byte for byte as
 * written. Each parameter case pairs file text with the settings expected from it. Malformed,
 * empty or duplicated-key files give defaults, missing keys keep defaults, and a JSON array is
 * read by position. TempHome isolates the home folder so that settings_path points into it. A
 * second test shows that startup deletes a half-written temporary left beside the settings file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/global_settings.hpp"
#include "settings/settings.hpp"
#include "startup/startup_state.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

// Reads in binary so the comparison keeps every byte, including the "\r" of the white-space case.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Applies one change to default settings; the parameter is a function pointer, so only captureless
// lambdas fit.
Settings stored(void (*change)(Settings&)) {
  Settings settings;
  change(settings);
  return settings;
}

struct StartupCase {
  // Used as the test-name suffix by the generator at the end of the instantiation.
  const char* name;
  const char* file_text;
  Settings expected;
};

class StartupSettings : public ::testing::TestWithParam<StartupCase> {};

TEST_P(StartupSettings, EngineAndStateGetTheSameValuesAndTheFileStaysAsItWas) {
  testing::TempHome home;
  // A non-default value is put in place first, so the cases that expect Settings{} prove the load
  // replaced it rather than keeping it.
  replace_settings(stored([](Settings& s) { s.appearance = "left over from before"; }));
  std::filesystem::path file = settings_path();
  testing::write_file(file, GetParam().file_text);

  auto state = load_startup_state();

  EXPECT_EQ(*state->current_settings.lock(), GetParam().expected);
  EXPECT_EQ(settings_snapshot(), GetParam().expected);
  // Even malformed text such as "{...} x" is not rewritten.
  EXPECT_EQ(read_all(file), GetParam().file_text);
  // No job is current straight after startup.
  EXPECT_FALSE(state->jobs->current_job_id());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupSettings,
    ::testing::Values(
        StartupCase{"empty", "", Settings{}}, StartupCase{"white_space", " \t\r\n ", Settings{}},
        StartupCase{"trailing_text", R"({"expert_mode": false} x)", Settings{}},
        StartupCase{"key_twice", R"({"expert_mode": false, "expert_mode": false})", Settings{}},
        // Missing keys keep their defaults; stored values are taken even beyond the limits the
        // settings command applies.
        StartupCase{"missing_keys", R"({"downloads_age_days": 0, "keep_android_avds": 99999})",
                    stored([](Settings& s) {
                      s.downloads_age_days = 0;
                      s.keep_android_avds = 99999;
                    })},
        StartupCase{"short_array", "[false, 7]", stored([](Settings& s) {
                      s.expert_mode = false;
                      s.downloads_age_days = 7;
                    })}),
    [](const auto& named) { return std::string(named.param.name); });

TEST(StartupState, TemporariesAKilledWriterLeftInTheDataFolderAreRemoved) {
  testing::TempHome home;
  const std::filesystem::path left =
      settings_path().parent_path() / ".notifications.json.tmp-00112233445566ff";
  // Truncated JSON models a writer killed part way.
  testing::write_file(left, "{\"half");
  testing::write_file(settings_path(), "{}");

  load_startup_state();
  EXPECT_FALSE(std::filesystem::exists(left));
  // Only the temporary goes; the settings file keeps its exact text.
  EXPECT_EQ(read_all(settings_path()), "{}");
}

}  // namespace
}  // namespace bw
