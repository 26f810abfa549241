/*
 * Tests reveal_path and open_full_disk_access_settings with SystemProgram::open pointed at a shell
 * script written to a temporary folder. The script appends its arguments to "<script>.log", so
 * calls() lists every command line run. A "<script>.statuses" file lets a test choose which
 * attempts fail. Tests that need another script or a missing program swap it in within their own
 * scope.
 */
#include "system/finder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

// The three addresses open_full_disk_access_settings is expected to try, in this order.
constexpr std::string_view kNewerPage =
    "x-apple.systempreferences:com.apple.settings.PrivacySecurity.extension?Privacy_AllFiles";
constexpr std::string_view kOlderPage =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
constexpr std::string_view kPane = "x-apple.systempreferences:com.apple.preference.security";

// Opener stand-in: logs its arguments, one call a line, and exits with the status on the line
// of "<script>.statuses" that matches the call's number (0 when there is none).
constexpr std::string_view kRecordingOpener = R"(printf '%s\n' "$*" >> "$0.log"
n=$(wc -l < "$0.log")
s=$(sed -n "${n}p" "$0.statuses" 2>/dev/null)
exit "${s:-0}")";

class FinderTest : public ::testing::Test {
 protected:
  FinderTest() { testing::write_script(opener_path_, kRecordingOpener); }

  // Returns no lines when the opener never ran and so no log exists.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream log(opener_path_.string() + ".log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  testing::TempHome home_;
  testing::TempDir tools_;
  fs::path opener_path_ = tools_ / "open";
  // Declared after opener_path_ so that the path is set before this member uses it.
  testing::ScopedProgram opener_{SystemProgram::open, opener_path_};
};

TEST_F(FinderTest, RevealRunsTheOpenerOnAnItemThatExists) {
  testing::write_file(home_ / "Documents" / "plan.txt", "p");
  fs::create_symlink(home_ / "Documents", home_ / "docs link");
  ASSERT_TRUE(reveal_path(home_ / "Documents" / "plan.txt"));
  ASSERT_TRUE(reveal_path(home_ / "docs link"));
  // A link to a folder is passed by its own path, not the path it resolves to.
  EXPECT_EQ(calls(), (std::vector<std::string>{"-R " + (home_ / "Documents/plan.txt").string(),
                                               "-R " + (home_ / "docs link").string()}));
}

TEST_F(FinderTest, RevealOfARemovedItemFailsWithoutRunningTheOpener) {
  testing::write_file(home_ / "gone.txt", "g");
  fs::remove(home_ / "gone.txt");
  fs::create_symlink(home_ / "nowhere", home_ / "dangling");
  for (const fs::path& path : {home_ / "gone.txt", home_ / "dangling"}) {
    const auto revealed = reveal_path(path);
    ASSERT_FALSE(revealed) << path;
    EXPECT_EQ(revealed.error().message(), "This item is no longer available on disk");
  }
  // An empty log shows the opener never ran for either item.
  EXPECT_TRUE(calls().empty());
}

TEST_F(FinderTest, RevealFailsWhenTheOpenerCannotBeStarted) {
  testing::write_file(home_ / "here.txt", "h");
  const testing::ScopedProgram missing(SystemProgram::open, tools_ / "absent" / "open");
  const auto revealed = reveal_path(home_ / "here.txt");
  ASSERT_FALSE(revealed);
  EXPECT_EQ(revealed.error().message(), "Could not open Finder: No such file or directory");
}

// An opener that fails is a failure, told in the opener's own words where it gave any (its
// last line), else by how it ended.
TEST_F(FinderTest, RevealReportsAnOpenerThatFails) {
  testing::write_file(home_ / "here.txt", "h");
  const struct {
    const char* body;
    const char* message;
  } cases[] = {
      {"echo 'Gtk-WARNING: cannot open display' >&2\n"
       "echo 'open: No application is registered as handling this file  ' >&2\nexit 1",
       "Could not open Finder: open: No application is registered as handling this file"},
      {"exit 4", "Could not open Finder: open exited with status 4"},
      {"kill -KILL $$", "Could not open Finder: open was stopped by signal 9"},
  };
  for (const auto& c : cases) {
    testing::write_script(opener_path_, c.body);
    const auto revealed = reveal_path(home_ / "here.txt");
    ASSERT_FALSE(revealed) << c.body;
    EXPECT_EQ(revealed.error().message(), c.message);
  }
}

TEST_F(FinderTest, FullDiskAccessTriesEachPageUntilOneOpens) {
  const struct {
    const char* statuses;
    std::vector<std::string> opened;
  } cases[] = {
      {"0\n", {std::string(kNewerPage)}},
      {"1\n0\n", {std::string(kNewerPage), std::string(kOlderPage)}},
      {"1\n2\n0\n", {std::string(kNewerPage), std::string(kOlderPage), std::string(kPane)}},
  };
  for (const auto& c : cases) {
    // The log is removed for each case so calls() shows only that case's attempts.
    fs::remove(opener_path_.string() + ".log");
    testing::write_file(opener_path_.string() + ".statuses", c.statuses);
    EXPECT_TRUE(open_full_disk_access_settings()) << c.statuses;
    EXPECT_EQ(calls(), c.opened) << c.statuses;
  }

  // Every address refused: the page is told, with how the last attempt ended.
  fs::remove(opener_path_.string() + ".log");
  // All three attempts fail, and the message carries the last status, 3.
  testing::write_file(opener_path_.string() + ".statuses", "1\n1\n3\n");
  const auto refused = open_full_disk_access_settings();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Could not open System Settings: open exited with status 3");
  EXPECT_EQ(calls(), (std::vector<std::string>{std::string(kNewerPage), std::string(kOlderPage),
                                               std::string(kPane)}));

  const testing::ScopedProgram missing(SystemProgram::open, tools_ / "absent" / "open");
  const auto opened = open_full_disk_access_settings();
  ASSERT_FALSE(opened);
  // When the opener cannot start, the error has no "Could not open System Settings" lead-in.
  EXPECT_EQ(opened.error().message(), "No such file or directory");
}

}  // namespace
}  // namespace bw
