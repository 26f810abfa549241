/*
 * Checks the large_files category as the engine sees it: its fixed row data from the category
 * registry, and its availability depending on HOME. It also checks the fields of each CatalogItem
 * a scan produces, and thresholds read from the engine's global settings, including an age so
 * large it overflows. Tests that change the settings hold a DefaultSettingsAfter so later tests
 * see the defaults again.
 */
#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "large_files_fixture.hpp"
#include "registry/category_registry.hpp"
#include "settings/global_settings.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::kDay;
using testing::kMB;

// The same hint is expected on the category row and on every item it produces.
constexpr const char* kHint =
    "Individual files \u2265 threshold or older than N days. Review carefully.";

// Puts the default settings back when a test changed the engine's copy.
struct DefaultSettingsAfter {
  // Created at the start of a test body, it restores the defaults when the test ends, including
  // when an ASSERT returns early.
  ~DefaultSettingsAfter() { replace_settings(Settings{}); }
};

using LargeFilesCategoryTest = testing::LargeFilesHome;

TEST(LargeFilesCategoryRow, ConstantOperations) {
  const CategoryPtr category = find_category("large_files");
  EXPECT_EQ(category->id(), "large_files");
  EXPECT_EQ(category->display_name(), "Large & Old Files");
  EXPECT_EQ(category->tier(), Tier::optional);
  EXPECT_FALSE(category->measure_only());
  EXPECT_FALSE(category->selected_by_default());
  EXPECT_EQ(category->rebuild_hint(), std::string(kHint));
  // This 35-second budget leaves room above the 28-second search limit used by the search.
  EXPECT_EQ(category->time_budget_secs(), 35u);
  EXPECT_FALSE(category->was_partial());
}

TEST(LargeFilesCategoryRow, AvailableWhenTheHomeFolderIsADirectory) {
  testing::TempDir dir;
  testing::write_file(dir / "plain-file");
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  struct Case {
    std::filesystem::path home;
    bool available;
  };
  // A link to a directory counts as a directory; a plain file or a path that does not exist makes
  // the category unavailable.
  for (const Case& c : {Case{dir / "real", true}, Case{dir / "link", true},
                        Case{dir / "plain-file", false}, Case{dir / "missing", false}}) {
    testing::ScopedEnv home("HOME", c.home.string());
    EXPECT_EQ(find_category("large_files")->is_available(), c.available) << c.home;
  }
}

TEST_F(LargeFilesCategoryTest, ItemsDescribeEachFile) {
  // The 250'000'000 extra nanoseconds show up as 250 in mtime_ms, so the fraction of a second
  // survives the conversion to milliseconds.
  file("Downloads/movie.mkv", 150 * kMB, 2 * kDay, 250'000'000);
  const std::vector<CatalogItem> items = scan(env());
  ASSERT_EQ(items.size(), 1u);
  const CatalogItem& item = items[0];
  const std::filesystem::path path = home_ / "Downloads/movie.mkv";
  EXPECT_EQ(item.id, item_id_for(path));
  EXPECT_EQ(item.category_id, "large_files");
  EXPECT_EQ(item.tier, Tier::optional);
  EXPECT_EQ(item.path, path);
  EXPECT_EQ(item.logical_kind, LogicalKind::fs_tree);
  EXPECT_EQ(item.bytes, 150 * kMB);
  EXPECT_EQ(item.file_count, 1u);
  // Seconds of the mtime times 1000, plus 250 ms: the nanosecond part truncated to whole
  // milliseconds.
  EXPECT_EQ(item.mtime_ms, static_cast<std::uint64_t>(kNow - 2 * kDay) * 1000 + 250);
  EXPECT_EQ(item.rebuild_hint, std::string(kHint));
  EXPECT_FALSE(item.selected_by_default);
  EXPECT_EQ(item.display_name, "movie.mkv");
  EXPECT_EQ(item.action_key, std::nullopt);
}

TEST_F(LargeFilesCategoryTest, ReadsThresholdsFromTheEngineSettings) {
  DefaultSettingsAfter restore;
  file("Downloads/small-new", 3000, 0);
  file("Downloads/old-12MB", 12 * kMB, 40 * kDay);
  file("Downloads/old-9MB", 9 * kMB, 400 * kDay);
  Settings s;
  s.large_file_min_bytes = 2000;
  s.large_file_age_days = 30;
  replace_settings(s);
  // All three pass the 2000-byte minimum on size alone, including the 3000-byte new file that the
  // defaults reject. The list is unsorted, so it comes largest first.
  std::vector<std::string> got = listed(scan(env()));
  EXPECT_EQ(got, (std::vector<std::string>{"Downloads/old-12MB", "Downloads/old-9MB",
                                           "Downloads/small-new"}));
}

// An age of uint64 max days cannot be taken from now, so the cutoff is held at the epoch. Files
// dated at 0 or before count as old, while one second after does not; all three are 12 MB, above
// kOldFileMinBytes.
TEST_F(LargeFilesCategoryTest, AgeThatOverflowsPutsTheCutoffAtTheEpoch) {
  DefaultSettingsAfter restore;
  for (const auto& [name, mtime] :
       {std::pair{"at-epoch", 0}, std::pair{"before-epoch", -5}, std::pair{"after-epoch", 1}}) {
    testing::write_sparse_file(home_ / "Downloads" / name, 12 * kMB);
    testing::set_mtime(home_ / "Downloads" / name, mtime);
  }
  Settings s;
  s.large_file_age_days = std::numeric_limits<std::uint64_t>::max();
  replace_settings(s);
  std::vector<std::string> got = listed(scan(env()));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"Downloads/at-epoch", "Downloads/before-epoch"}));
}

TEST_F(LargeFilesCategoryTest, EmptyHomeGivesNothingAndIsNotPartial) {
  bool partial = true;
  // The flag starts true, so an empty result alone would not prove that a scan with nothing to
  // find clears it.
  EXPECT_TRUE(scan(env(), &partial).empty());
  EXPECT_FALSE(partial);
}

TEST_F(LargeFilesCategoryTest, EachScanStartsWithAClearPartialFlag) {
  file("Downloads/a", 150 * kMB);
  LargeFileEnvironment e = env();
  // The first scan finds its time gone after the start; the second starts at that later
  // time and the clock stands still.
  e.monotonic_now = testing::stepping_clock(1, std::chrono::seconds(60));
  LargeFilesCategory category(category_row("large_files"), e);
  // was_partial reflects only the latest scan: the first scan sets it, and the second clears it on
  // finding the file.
  EXPECT_TRUE(category.scan().empty());
  EXPECT_TRUE(category.was_partial());
  EXPECT_EQ(category.scan().size(), 1u);
  EXPECT_FALSE(category.was_partial());
}

}  // namespace
}  // namespace bw
