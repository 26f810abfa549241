/*
 * Checks the package-cache categories that each come down to one folder. Every test plants folders
 * under the temporary home, fake tools on PATH and cache variables, then checks which folder a
 * resolver picks and what items a category's scan gives. The fixture's du answers 4 KiB, so an
 * item of 4096 bytes shows du measured the folder, while any other size shows a tool's own count
 * was used. Each fake tool writes its calls to a log, so a test can check which tools were asked
 * and in what order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "package_cache_fixture.hpp"
#include "package_caches/own_cache_categories.hpp"
#include "package_caches/package_caches.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"

namespace bw {
namespace {

using std::filesystem::path;
using testing::ScopedEnv;
using testing::set_mtime;

// OwnCaches adds nothing to the fixture: each test starts from an empty home, no cache variables
// and a PATH holding only the tools it writes.
class OwnCaches : public testing::PackageCacheTest {};

// Every row wired to its factory and rule: nothing in an empty home, one item for the
// category's usual folder.
TEST_F(OwnCaches, EachCategoryFindsItsDefaultFolder) {
  // Each case pairs a registry id with the folder, relative to the home, that the category must
  // find when no tool or variable points anywhere.
  struct Case {
    const char* id;
    const char* folder;
  };
  const std::vector<Case> cases = {
      {"pkg_npm", ".npm/_cacache"},
      {"pkg_pnpm", ".pnpm-store"},
      {"pkg_pip", ".cache/pip"},
      {"pkg_uv", ".cache/uv"},
      {"pkg_brew", "Library/Caches/Homebrew"},
      {"pkg_yarn", ".yarn/berry/cache"},
      {"pkg_bun", ".bun/install/cache"},
      {"deno_cache", "Library/Caches/deno"},
      {"cargo_cache", ".cargo/git/db"},
      {"go_cache", "go/pkg/mod"},
      {"maven_cache", ".m2/repository"},
      {"ivy_cache", ".sbt/boot"},
      {"composer_cache", ".cache/composer"},
      {"nuget_cache", ".nuget/packages"},
      {"swiftpm_cache", ".swiftpm/cache"},
  };
  // The system-wide Homebrew folder does not exist on machines without Homebrew.
  const bool system_brew = std::filesystem::exists("/Library/Caches/Homebrew");
  // Each pass removes the folder it made, so a later category never sees an earlier category's
  // folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const CategoryPtr category = find_category(c.id);
    const CategoryRow& row = category_row(c.id);
    EXPECT_EQ(category->id(), c.id);
    EXPECT_EQ(category->display_name(), row.display_name);
    // Every category is expected to have a 60-second budget.
    EXPECT_EQ(category->time_budget_secs(), 60u);
    // The empty-home check is skipped only for brew on a machine that has the system-wide Homebrew
    // folder, because brew's rule falls back to that folder, as BrewEndsWithTheSystemWideFolder
    // shows.
    if (!(system_brew && row.id == "pkg_brew")) {
      EXPECT_FALSE(category->is_available());
      EXPECT_TRUE(category->scan().empty());
    }

    cache(c.folder);
    EXPECT_TRUE(category->is_available());
    const auto items = category->scan();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].path, home_ / c.folder);
    EXPECT_EQ(items[0].category_id, c.id);
    EXPECT_EQ(items[0].tier, row.tier);
    EXPECT_EQ(items[0].selected_by_default, row.selected_by_default);
    EXPECT_EQ(items[0].rebuild_hint, std::string(row.rebuild_hint));
    EXPECT_EQ(items[0].logical_kind, LogicalKind::fs_tree);
    EXPECT_EQ(items[0].action_key, std::nullopt);
    // 4096 is the fixture du's answer of 4 read as KiB, so the folder was measured with du.
    EXPECT_EQ(items[0].bytes, 4096u);
    std::filesystem::remove_all(home_ / c.folder);
  }
}

// Creating the defaults from last to first shows the rule takes the first existing one in the
// listed order. After that, pnpm's answer beats every default, and PNPM_STORE_PATH beats pnpm.
TEST_F(OwnCaches, PnpmTriesItsVariableThenPnpmThenFiveDefaults) {
  const std::vector<const char*> defaults = {"Library/pnpm/store/v10", "Library/pnpm/store/v3",
                                             "Library/pnpm/store", ".local/share/pnpm/store",
                                             ".pnpm-store"};
  // Created in reverse, so each new one must win over those before it.
  for (auto it = defaults.rbegin(); it != defaults.rend(); ++it) {
    cache(*it);
    EXPECT_EQ(pnpm_store_dir(), home_ / *it);
  }
  answering_tool("pnpm", cache("from-pnpm").string());
  EXPECT_EQ(pnpm_store_dir(), home_ / "from-pnpm");
  ScopedEnv store("PNPM_STORE_PATH", cache("from-variable").string());
  EXPECT_EQ(pnpm_store_dir(), home_ / "from-variable");
  EXPECT_EQ(calls(), "pnpm store path\n");
}

TEST_F(OwnCaches, PipFallsFromPip3ToPipToTheDefaults) {
  // With no pip tool on PATH, Library/Caches/pip wins even though .cache/pip also exists.
  cache(".cache/pip");
  cache("Library/Caches/pip");
  EXPECT_EQ(pip_cache_dir(), home_ / "Library/Caches/pip");

  // pip3 names a missing folder, so the rule asks pip next, and pip's existing folder wins.
  answering_tool("pip3", (home_ / "pip3-gone").string());
  answering_tool("pip", cache("pip-cache").string());
  EXPECT_EQ(pip_cache_dir(), home_ / "pip-cache");
  EXPECT_EQ(calls(), "pip3 cache dir\npip cache dir\n");

  // Once pip3's folder exists, pip is not asked: the log grows by a single pip3 call.
  answering_tool("pip3", cache("pip3-cache").string());
  EXPECT_EQ(pip_cache_dir(), home_ / "pip3-cache");
  EXPECT_EQ(calls(), "pip3 cache dir\npip cache dir\npip3 cache dir\n");
}

// The system folder is passed in, so a temporary root stands in for it. The order is variable,
// then brew's answer, then the home default, then the system folder, and nullopt when none of
// these exists.
TEST_F(OwnCaches, BrewEndsWithTheSystemWideFolder) {
  const testing::TempDir root;
  std::filesystem::create_directories(root / "Library/Caches/Homebrew");
  const path system = root / "Library/Caches/Homebrew";
  EXPECT_EQ(brew_cache_dir_with_system_folder(system), system);
  EXPECT_EQ(brew_cache_dir_with_system_folder(root / "missing"), std::nullopt);

  cache("Library/Caches/Homebrew");
  EXPECT_EQ(brew_cache_dir_with_system_folder(system), home_ / "Library/Caches/Homebrew");
  answering_tool("brew", cache("from-brew").string());
  EXPECT_EQ(brew_cache_dir_with_system_folder(system), home_ / "from-brew");
  ScopedEnv variable("HOMEBREW_CACHE", cache("from-variable").string());
  EXPECT_EQ(brew_cache_dir_with_system_folder(system), home_ / "from-variable");
  EXPECT_EQ(calls(), "brew --cache\n");
}

TEST_F(OwnCaches, UvFolderFromVariableThenUvThenDefaults) {
  ScopedEnv variable("UV_CACHE_DIR", (home_ / "missing").string());
  cache("Library/Caches/uv");
  EXPECT_EQ(uv_cache_dir(), home_ / "Library/Caches/uv");
  cache(".cache/uv");
  EXPECT_EQ(uv_cache_dir(), home_ / ".cache/uv");
  answering_tool("uv", cache("from-uv").string());
  EXPECT_EQ(uv_cache_dir(), home_ / "from-uv");
  EXPECT_EQ(calls(), "uv cache dir\n");
}

// uv's plain "0" is taken as the size, so bytes is 0 and du never runs. The mtime is the folder's
// 1'700'000'000 seconds times 1000. Only "cache size" is logged, because the variable chose the
// folder.
TEST_F(OwnCaches, UvsOwnCountIsTheSizeWhenItIsAPlainNumber) {
  const path folder = cache("uv-cache");
  set_mtime(folder, 1'700'000'000);
  ScopedEnv variable("UV_CACHE_DIR", folder.string());
  answering_tool("uv", "0");
  auto items = find_category("pkg_uv")->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 0u) << "du ran instead of taking uv's answer";
  EXPECT_EQ(items[0].file_count, 1u);
  EXPECT_EQ(items[0].mtime_ms, 1'700'000'000'000u);
  EXPECT_EQ(items[0].path, folder);
  EXPECT_EQ(items[0].tier, Tier::safe);
  EXPECT_TRUE(items[0].selected_by_default);
  EXPECT_EQ(items[0].rebuild_hint, "uv will re-populate its cache on next use.");
  EXPECT_EQ(calls(), "uv cache size\n");

  // An answer with a unit, or a failing uv (exit 2), falls back to du's 4096.
  answering_tool("uv", "123 MiB");
  items = find_category("pkg_uv")->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 4096u) << "a size with a unit must fall back to du";

  fake_tool("uv", "exit 2");
  items = find_category("pkg_uv")->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].bytes, 4096u);
}

TEST_F(OwnCaches, UvFolderInsideAProtectedFolderGivesNoItem) {
  // A ".git" component is protected whatever home the process-wide policy was built from, so
  // the result does not depend on which test ran first.
  const path folder = cache("project/.git/uv-cache");
  // The folder lies under a ".git" component, so no item is made, and uv is never asked for its
  // size.
  ScopedEnv variable("UV_CACHE_DIR", folder.string());
  answering_tool("uv", "1000");
  const CategoryPtr uv = find_category("pkg_uv");
  EXPECT_TRUE(uv->scan().empty());
  EXPECT_EQ(calls().find("size"), std::string::npos)
      << "uv asked for the size of a protected folder";
}

// A tool may answer the root folder: whatever HOME is, "/" is never an item.
TEST_F(OwnCaches, ToolAnsweringTheRootGivesNoItem) {
  // The fake uv answers "/" to "cache dir" and 1000 to "cache size", chosen by its second
  // argument.
  fake_tool("uv", "case \"$2\" in dir) echo / ;; size) echo 1000 ;; esac");
  answering_tool("pnpm", "/");
  for (const CategoryPtr& category : {find_category("pkg_uv"), find_category("pkg_pnpm")}) {
    EXPECT_TRUE(category->scan().empty()) << category->id();
  }
}

// The categories pass 45 seconds; a limit of one second shows the same path quickly.
TEST_F(OwnCaches, FolderWhoseDuOutlivesItsLimitGivesNoItemAndMarksThePartialFlag) {
  cache(".npm/_cacache");
  fake_du("exec /bin/sleep 60");
  // The category is built directly with a 1-second limit, so du's 60-second sleep runs past it.
  // The shared scan_partial_flag is set, while the category's own was_partial stays false.
  FolderCacheCategory npm(category_row("pkg_npm"), npm_cache_dir, 1);
  EXPECT_TRUE(npm.is_available());
  EXPECT_TRUE(npm.scan().empty());
  EXPECT_TRUE(scan_partial_flag);
  EXPECT_FALSE(npm.was_partial());
}

TEST_F(OwnCaches, UvFolderThatDuCannotFinishGivesNoItem) {
  ScopedEnv variable("UV_CACHE_DIR", cache("uv-cache").string());
  // "12 KiB" carries a unit, so du must measure the folder, and the sleeping du then runs past the
  // 1-second limit.
  answering_tool("uv", "12 KiB");
  fake_du("exec /bin/sleep 60");
  UvCacheCategory uv(category_row("pkg_uv"), 1);
  EXPECT_TRUE(uv.is_available());
  EXPECT_TRUE(uv.scan().empty());
  EXPECT_TRUE(scan_partial_flag);
}

}  // namespace
}  // namespace bw
