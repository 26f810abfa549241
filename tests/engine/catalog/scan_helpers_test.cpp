/*
 * Tests the scan helpers. find_tool searches PATH the way a shell does, and run_tool_capture runs
 * what it finds and keeps one trimmed answer. The path-list helpers keep only existing paths.
 * scan_single_path turns one folder into at most one catalog item, sized by a du stub. Each test
 * sets PATH through ScopedEnv and, where needed, points the du program at a script, so results do
 * not depend on the machine's own tools.
 */
#include "catalog/scan_helpers.hpp"

#include <gtest/gtest.h>

#include "catalog/rule_category.hpp"
#include "sizing/size_cache.hpp"
#include "support/system_programs.hpp"
#include "testing/fixture_files.hpp"
#include "testing/scoped_program.hpp"
#include "testing/sizing_state.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;
using testing::write_script;

// Changes the process's current directory for one scope and restores it on destruction, so a
// relative tool name resolves against a known folder.
class WorkingDir {
 public:
  explicit WorkingDir(const std::filesystem::path& dir) : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDir() { std::filesystem::current_path(saved_); }

 private:
  std::filesystem::path saved_;
};

TEST(FindTool, SearchesPathLikeAShell) {
  TempHome home;
  // A non-executable file in "first" and a directory named docker in "first/docker-dir" are both
  // passed over, so "second" wins over "third".
  write_file(home / "first/docker", "not executable");
  write_script(home / "second/docker", "true");
  write_script(home / "third/docker", "true");
  write_script(home / "bin/mytool", "true");
  std::filesystem::create_directories(home / "first/docker-dir/docker");

  // The last entry, "~/bin", is expanded to the home folder by find_tool itself.
  const std::string p = (home / "first").string() + ":" + (home / "first/docker-dir").string() +
                        ":" + (home / "second").string() + ":" + (home / "third").string() +
                        ":~/bin";
  ScopedEnv path("PATH", p);
  EXPECT_EQ(find_tool("docker"), home / "second/docker");
  EXPECT_EQ(find_tool("mytool"), home.path() / "bin/mytool");
  EXPECT_EQ(find_tool("absent"), std::nullopt);
  {
    // With PATH unset there is no fallback search list, so nothing is found.
    ScopedEnv no_path("PATH", std::nullopt);
    EXPECT_EQ(find_tool("docker"), std::nullopt);
  }
}

TEST(FindTool, NamesWithASlashAreNotSearched) {
  TempDir dir;
  write_script(dir / "tool", "true");
  write_script(dir / "on-path/tool", "true");
  ScopedEnv path("PATH", (dir / "on-path").string());
  // Resolves to dir itself, so "./tool" means dir/tool and not the copy on PATH.
  const WorkingDir cwd(dir / "on-path/..");
  // The result is the current directory joined with the name as written, not normalised.
  EXPECT_EQ(find_tool("./tool"), std::filesystem::current_path() / "./tool");
  EXPECT_EQ(find_tool((dir / "tool").string()), dir / "tool");
  EXPECT_EQ(find_tool((dir / "missing").string()), std::nullopt);
  std::filesystem::remove(dir / "tool");
  // After the removal the name with a slash still is not searched on PATH, even though
  // on-path/tool exists.
  EXPECT_EQ(find_tool("./tool"), std::nullopt);
}

TEST(RunToolCapture, TrimsOutputAndTreatsFailureAndBlanksAsNothing) {
  TempDir dir;
  write_script(dir / "prints-path", "echo '  /var/cache/x'; echo noise >&2");
  write_script(dir / "blank", "printf ' \\n\\t\\n'");
  write_script(dir / "fails", "echo /x; exit 1");
  ScopedEnv path("PATH", dir.path().string());
  // Surrounding whitespace is trimmed and stderr is ignored.
  EXPECT_EQ(run_tool_capture("prints-path", {}), "/var/cache/x");
  EXPECT_EQ(run_tool_capture("blank", {}), std::nullopt);
  // A failing exit status discards the output it printed.
  EXPECT_EQ(run_tool_capture("fails", {}), std::nullopt);
  EXPECT_EQ(run_tool_capture("not-installed", {}), std::nullopt);
  write_script(dir / "echo-args", R"(printf '%s|' "$@")");
  // Each argument reaches the tool as a separate argv entry.
  EXPECT_EQ(run_tool_capture("echo-args", {"env", "GOCACHE"}), "env|GOCACHE|");
  // A tool that answers without end gives no answer rather than all the memory.
  write_script(dir / "endless", "exec /usr/bin/yes /var/cache/x");
  EXPECT_EQ(run_tool_capture("endless", {}), std::nullopt);
}

TEST(RunToolCapture, RunsTheToolFindToolFinds) {
  TempHome home;
  write_script(home / "bin/answer", "echo found-under-home");
  // The system's own search does not read "~"; only the path found reaches the tool.
  ScopedEnv path("PATH", "~/bin");
  ASSERT_EQ(find_tool("answer"), home.path() / "bin/answer");
  EXPECT_EQ(run_tool_capture("answer", {}), "found-under-home");
}

TEST(PathLists, KeepExistingPathsInOrderWithoutRepeats) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  // The order of the list decides, not the name: "x" is missing, so "b" is chosen before "a".
  EXPECT_EQ(first_existing_path({dir / "x", dir / "b", dir / "a"}), dir / "b");
  EXPECT_EQ(first_existing_path({dir / "x"}), std::nullopt);
  EXPECT_EQ(existing_path_list(dir / "a"), std::vector{dir / "a"});
  EXPECT_TRUE(existing_path_list(dir / "x").empty());
  EXPECT_TRUE(existing_path_list(std::nullopt).empty());
  // "a" and "a/" count as one place, so only one entry is kept.
  EXPECT_EQ(existing_distinct_paths(dir / "a", dir.path() / "a/"), std::vector{dir / "a"});
  EXPECT_EQ(existing_distinct_paths(dir / "x", dir / "b"), std::vector{dir / "b"});
  EXPECT_EQ(existing_distinct_paths(dir / "a", dir / "b"), (std::vector{dir / "a", dir / "b"}));
}

// Each test points the du program at a script in dir_ through set_system_program_path; du_ is a
// testing::ScopedProgram for that same program.
class ScanSinglePath : public testing::FreshSizingState {
 protected:
  testing::ScopedProgram du_{SystemProgram::du};
  TempDir dir_;
};

TEST_F(ScanSinglePath, MeasuresOneFolderIntoOneItem) {
  write_file(dir_ / "cache/blob", std::string(5000, 'b'));
  write_script(dir_ / "du", "echo 8");
  set_system_program_path(SystemProgram::du, dir_ / "du");
  const auto items = scan_single_path("pkg_npm", dir_ / "cache", true, "hint", 5);
  ASSERT_EQ(items.size(), 1u);
  // The stub prints 8, and the size is read as 1024-byte blocks: 8 × 1024 = 8192, regardless of
  // the 5000 bytes actually written.
  EXPECT_EQ(items[0].bytes, 8192u);
  // The file count comes from the folder's contents, not from du, which gives only a size.
  EXPECT_EQ(items[0].file_count, 1u);
  EXPECT_EQ(items[0].display_name, "cache");
  EXPECT_TRUE(items[0].selected_by_default);

  EXPECT_TRUE(scan_single_path("pkg_npm", dir_ / "missing", true, "hint", 5).empty());
  write_file(dir_ / "repo/.git/big", "x");
  // A .git folder is not offered, even though it exists and holds data.
  EXPECT_TRUE(scan_single_path("pkg_npm", dir_ / "repo/.git", true, "hint", 5).empty());
}

TEST_F(ScanSinglePath, DuPastItsLimitGivesNoItemAndMarksThePartialFlag) {
  write_file(dir_ / "cache/blob", "data");
  write_script(dir_ / "du", "exec sleep 30");
  set_system_program_path(SystemProgram::du, dir_ / "du");
  // The last argument is the limit; with 1, the du that sleeps 30 seconds overruns it.
  EXPECT_TRUE(scan_single_path("pkg_yarn", dir_ / "cache", true, "hint", 1).empty());
  EXPECT_TRUE(scan_partial_flag);
}

TEST_F(ScanSinglePath, RuleCategoryGivesOneItemPerFolderWithItsTier) {
  write_file(dir_ / "one/blob", "1");
  write_file(dir_ / "two/blob", "2");
  write_script(dir_ / "du", "echo 4");
  set_system_program_path(SystemProgram::du, dir_ / "du");
  const CategoryRow row{"ivy_cache", "Ivy",  Tier::rebuildable, false, 60, "Ivy downloads again.",
                        false,       nullptr};
  // The lambda supplies candidate folders; the missing one is dropped and the rest keep their
  // order.
  RuleCategory ivy(row, [&] { return std::vector{dir_ / "one", dir_ / "missing", dir_ / "two"}; });
  EXPECT_TRUE(ivy.is_available());
  const auto items = ivy.scan();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].path, dir_ / "one");
  EXPECT_EQ(items[1].path, dir_ / "two");
  for (const auto& item : items) {
    // The tier, category id, default selection and hint all come from the row, not from the
    // folders.
    EXPECT_EQ(item.tier, Tier::rebuildable);
    EXPECT_EQ(item.category_id, "ivy_cache");
    EXPECT_FALSE(item.selected_by_default);
    EXPECT_EQ(item.rebuild_hint, "Ivy downloads again.");
  }
}

}  // namespace
}  // namespace bw
