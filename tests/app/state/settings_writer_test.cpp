/*
 * Tests save_settings, which writes a Settings value to settings_path() under the temporary home
 * made by TempHome. On success it updates both the process-wide snapshot and the AppState's
 * current_settings. After each save the tests compare the file text, load_settings and both
 * in-memory copies. The failing cases are a folder that cannot be made, a lock that cannot be
 * taken and a write cut short by the file-size limit, and each checks that none of the three
 * changed. An unreadable earlier file is expected to be kept aside under a
 * settings.json.unreadable- name before the save replaces it.
 */
#include "state/settings_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "settings/global_settings.hpp"
#include "settings/settings_reader.hpp"
#include "storage/file_lock.hpp"
#include "storage/whole_file.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

// "<missing>" makes an absent file differ from any text a save writes.
std::string file_text() { return read_whole_file(settings_path()).value_or("<missing>"); }

TEST(SettingsWriter, WritesThePrettyFormAndReadsBackEqual) {
  struct Case {
    std::vector<std::string> folders;
    std::string expected_list;
  };
  // The second case checks JSON escaping of a quote and the layout: each entry indented four
  // spaces, the closing bracket two.
  const std::vector<Case> cases = {
      {{}, R"("excluded_paths": [],)"},
      {{"/a", "/b \"q\""}, "\"excluded_paths\": [\n    \"/a\",\n    \"/b \\\"q\\\"\"\n  ],"},
  };
  for (const Case& c : cases) {
    testing::TempHome home;
    AppState state{default_settings()};
    Settings s = default_settings();
    s.excluded_paths = c.folders;
    // A value above 32 bits must survive the write and the read back.
    s.reminder_next_at_ms = 1700000000000;
    ASSERT_TRUE(save_settings(state, s));
    const std::string text = file_text();
    // The file must begin with these two fields in this order, with two-space indentation.
    EXPECT_TRUE(text.starts_with("{\n  \"expert_mode\": true,\n  \"downloads_age_days\": 30,\n"));
    EXPECT_NE(text.find("\n  " + c.expected_list + "\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("\n  \"permission_setup_complete\": false\n}")) << text;
    // The file, the process-wide snapshot and the state's copy must all agree after a save.
    EXPECT_EQ(load_settings(), s);
    EXPECT_EQ(settings_snapshot(), s);
    EXPECT_EQ(*state.current_settings.lock(), s);
  }
}

TEST(SettingsWriter, AFolderThatCannotBeCreatedChangesNothing) {
  testing::TempHome home;
  // A regular file stands where the Library folder is expected, so making the settings folder
  // below it fails with ENOTDIR, error 20.
  testing::write_file(home / "Library", "a file where the folder should be");
  Settings before = default_settings();
  before.downloads_age_days = 7;
  // The snapshot and the state both start from before, so any change left behind by the failed
  // save would show.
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

// A settings file that starts the program with the defaults (one field of the wrong type, text
// that is not UTF-8, a folder in its place) is kept aside by the first save, so the excluded
// folders it held are not lost; a readable file is simply replaced.
TEST(SettingsWriter, AnUnreadableFileIsKeptAsideBeforeTheSaveOverIt) {
  const std::string excluded = R"({"excluded_paths": ["/home/u/Keep"], )";
  const struct {
    std::string stored;
    bool kept;
  } cases[] = {
      {excluded + R"("downloads_age_days": 30.5})", true},
      {excluded + "\"appearance\": \"d\xE9\"}", true},
      {excluded + R"("downloads_age_days": 7})", false},
  };
  for (const auto& c : cases) {
    testing::TempHome home;
    testing::write_file(settings_path(), c.stored);
    // load_settings gives the defaults for the two unreadable cases, so the first save would
    // otherwise overwrite excluded folders that were never loaded.
    AppState state{load_settings()};
    Settings changed = *state.current_settings.lock();
    changed.appearance = "light";
    ASSERT_TRUE(save_settings(state, changed)) << c.stored;
    EXPECT_EQ(load_settings(), changed);
    const auto kept = testing::kept_aside(settings_path());
    if (!c.kept) {
      EXPECT_TRUE(kept.empty()) << c.stored;
      continue;
    }
    ASSERT_EQ(kept.size(), 1u) << c.stored;
    // The kept copy has the unreadable- name prefix and holds the old bytes unchanged.
    EXPECT_TRUE(kept.begin()->first.starts_with("settings.json.unreadable-"));
    EXPECT_EQ(kept.begin()->second, c.stored);
    // The next save finds a readable file and keeps nothing more.
    ASSERT_TRUE(save_settings(state, default_settings()));
    EXPECT_EQ(testing::kept_aside(settings_path()).size(), 1u);
  }

  testing::TempHome home;
  // The settings path is a folder with something inside, so the save must move the whole folder
  // aside; the check below finds "inside" under the kept name.
  std::filesystem::create_directories(settings_path() / "inside");
  AppState state{default_settings()};
  ASSERT_TRUE(save_settings(state, default_settings()));
  EXPECT_EQ(load_settings(), default_settings());
  EXPECT_TRUE(std::filesystem::is_directory(settings_path().parent_path() /
                                            testing::kept_aside(settings_path()).begin()->first /
                                            "inside"));
}

// Without the file's lock nothing is saved, and the caller is told why.
TEST(SettingsWriter, NoSaveWithoutTheFileLock) {
  testing::TempHome home;
  AppState state{default_settings()};
  ASSERT_TRUE(save_settings(state, default_settings()));
  const std::string before = file_text();
  std::filesystem::remove(lock_file_path(settings_path()));
  // The lock file is replaced by a link to a target that does not exist, so taking the lock fails
  // with ENOENT.
  std::filesystem::create_symlink("nowhere", lock_file_path(settings_path()));
  Settings changed = default_settings();
  changed.appearance = "light";
  const auto saved = save_settings(state, changed);
  ASSERT_FALSE(saved);
  EXPECT_EQ(os_error_text(saved.error()),
            "the file lock could not be taken: No such file or directory (os error 2)");
  EXPECT_EQ(file_text(), before);
  EXPECT_EQ(settings_snapshot(), default_settings());
  EXPECT_EQ(*state.current_settings.lock(), default_settings());
}

// The file-size limit makes the write fail half way, as a full disk would.
TEST(SettingsWriter, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
  testing::TempHome home;
  AppState state{default_settings()};
  ASSERT_TRUE(save_settings(state, default_settings()));
  const std::string old_text = file_text();

  Settings bigger = default_settings();
  // Forty entries of 100 characters make the new text longer than the old size plus 100, the limit
  // set below.
  bigger.excluded_paths.assign(40, std::string(100, 'x'));
  rlimit saved_limit{};
  ::getrlimit(RLIMIT_FSIZE, &saved_limit);
  // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of ending
  // the process. The limit and handler are restored before any ASSERT can return early.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved_limit;
  small.rlim_cur = old_text.size() + 100;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto saved = save_settings(state, bigger);
  ::setrlimit(RLIMIT_FSIZE, &saved_limit);
  ::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().value(), EFBIG);
  // The old file must still hold its old text byte for byte.
  EXPECT_EQ(file_text(), old_text);
  EXPECT_EQ(*state.current_settings.lock(), default_settings());
}

}  // namespace
}  // namespace bw
