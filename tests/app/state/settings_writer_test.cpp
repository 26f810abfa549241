#include "state/settings_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "settings/global_settings.hpp"
#include "settings/settings_reader.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

std::string file_text() { return read_whole_file(settings_path()).value_or("<missing>"); }

TEST(SettingsWriter, WritesThePrettyFormAndReadsBackEqual) {
  struct Case {
    std::vector<std::string> folders;
    std::string expected_list;
  };
  const std::vector<Case> cases = {
      {{}, R"("excluded_paths": [],)"},
      {{"/a", "/b \"q\""}, "\"excluded_paths\": [\n    \"/a\",\n    \"/b \\\"q\\\"\"\n  ],"},
  };
  for (const Case& c : cases) {
    testing::TempHome home;
    AppState state{default_settings()};
    Settings s = default_settings();
    s.excluded_paths = c.folders;
    s.reminder_next_at_ms = 1700000000000;
    ASSERT_TRUE(save_settings(state, s));
    const std::string text = file_text();
    EXPECT_TRUE(text.starts_with("{\n  \"expert_mode\": true,\n  \"downloads_age_days\": 30,\n"));
    EXPECT_NE(text.find("\n  " + c.expected_list + "\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  \"permission_setup_complete\": false\n}")) << text;
    EXPECT_EQ(load_settings(), s);
    EXPECT_EQ(settings_snapshot(), s);
    EXPECT_EQ(*state.current_settings.lock(), s);
  }
}

TEST(SettingsWriter, AFolderThatCannotBeCreatedChangesNothing) {
  testing::TempHome home;
  testing::write_file(home / "Library", "a file where the folder should be");
  Settings before = default_settings();
  before.downloads_age_days = 7;
  replace_settings(before);
  AppState state{before};
  Settings changed = before;
  changed.downloads_age_days = 9;
  const auto saved = save_settings(state, changed);
  ASSERT_FALSE(saved);
  EXPECT_EQ(os_error_text(saved.error()), "Not a directory (os error 20)");
  EXPECT_EQ(settings_snapshot(), before);
  EXPECT_EQ(*state.current_settings.lock(), before);
}

// The file-size limit makes the write fail half way, as a full disk would.
TEST(SettingsWriter, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  testing::TempHome home;
  AppState state{default_settings()};
  ASSERT_TRUE(save_settings(state, default_settings()));
  const std::string old_text = file_text();

  Settings bigger = default_settings();
  bigger.excluded_paths.assign(40, std::string(100, 'x'));
  rlimit saved_limit{};
  ::getrlimit(RLIMIT_FSIZE, &saved_limit);
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  small.rlim_cur = old_text.size() + 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto saved = save_settings(state, bigger);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().value(), EFBIG);
  EXPECT_EQ(file_text(), old_text);
  EXPECT_EQ(*state.current_settings.lock(), default_settings());
}

}  // namespace
}  // namespace bw
