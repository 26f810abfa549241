/*
 * Tests the category that lists old installer images and packages at the first level of
 * ~/Downloads: which entries count at which age, how each item's fields and size are filled, and
 * when the category is available. The fixture gives each test a temporary home with its own
 * settings. entry() creates a file and sets its modification time. scan_at_now() builds the
 * category with a clock fixed at kNow, so every age is exact. One test uses the real clock through
 * the registered category instead.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "downloads/downloads_installers.hpp"
#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "testing/settings_home_fixture.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::write_file;
using testing::write_sparse_file;

constexpr std::int64_t kDay = 86400;
// A fixed clock reading in Unix seconds; every age in these tests is measured back from it.
constexpr std::int64_t kNow = 1800000000;

class DownloadsInstallersTest : public testing::SettingsHomeTest {
 protected:
  fs::path downloads() const { return home_ / "Downloads"; }

  // Writes the file only when it is missing, so a file prepared earlier, such as the sparse one,
  // keeps its content and only gets its time set.
  fs::path entry(const std::string& name, std::int64_t seconds, long nanoseconds = 0) {
    const fs::path path = downloads() / name;
    if (!fs::exists(path)) write_file(path, "installer");
    set_mtime(path, seconds, nanoseconds);
    return path;
  }

  // The category against a wall clock standing at kNow.
  static std::vector<CatalogItem> scan_at_now() {
    const UtcTime now{kNow, 0};
    return make_downloads_installers_category(category_row("downloads_installers"),
                                              [now] { return now; })
        ->scan();
  }

  // lstat does not follow links, so a link or folder is measured by its own entry; its block count
  // and length go to allocated_size, the same measure the items are expected to carry.
  static std::uint64_t own_size(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return allocated_size(static_cast<std::uint64_t>(st.st_blocks),
                          static_cast<std::uint64_t>(st.st_size));
  }
};

TEST_F(DownloadsInstallersTest, OldInstallersAtTheFirstLevel) {
  // exact.pkg sits at the cutoff and is listed, while just-after.pkg, one nanosecond newer, is
  // not, so an entry counts when its time is at or before now minus the age.
  const std::int64_t cutoff = kNow - 30 * kDay;  // the default age of 30 days
  const fs::path old_image = entry("old.dmg", kNow - 31 * kDay);
  entry("recent.dmg", kNow - 29 * kDay);
  entry("exact.pkg", cutoff);
  entry("just-after.pkg", cutoff, 1);
  entry("OLD.DMG", kNow - 31 * kDay);
  entry("Mixed.PkG", kNow - 31 * kDay);
  // A sparse file of 5000 bytes; its item must report 5000 bytes, equal to its own allocated size.
  write_sparse_file(downloads() / "sparse.dmg", 5000);
  entry("sparse.dmg", kNow - 31 * kDay);
  // None of the entries from here to the link is listed: a wrong extension, no extension, a bare
  // ".dmg" name, ".dmg" not at the end, and a file one folder down.
  entry("notes.txt", kNow - 31 * kDay);
  entry("no-extension", kNow - 31 * kDay);
  entry(".dmg", kNow - 31 * kDay);
  entry("archive.dmg.zip", kNow - 31 * kDay);
  entry("sub/inner.dmg", kNow - 31 * kDay);
  // A link named .dmg with an old time is still not listed.
  fs::create_symlink(old_image, downloads() / "link.dmg");
  set_mtime(downloads() / "link.dmg", kNow - 31 * kDay);
  // A folder counts by its own entry, not by what it holds.
  write_file(downloads() / "folder.pkg/Contents/payload", std::string(100000, 'x'));
  set_mtime(downloads() / "folder.pkg", kNow - 31 * kDay);

  const auto items = scan_at_now();
  const std::vector<std::string> listed = {"old.dmg",   "exact.pkg",  "OLD.DMG",
                                           "Mixed.PkG", "sparse.dmg", "folder.pkg"};
  // The expected names are put in the folder's listing order, so both membership and order are
  // checked.
  EXPECT_EQ(names_of(items), listing_order(downloads(), [&](const std::string& name) {
              return std::find(listed.begin(), listed.end(), name) != listed.end();
            }));

  for (const auto& item : items) {
    EXPECT_EQ(item.bytes, own_size(*item.path)) << item.display_name;
    if (item.display_name == "sparse.dmg") {
      EXPECT_EQ(item.bytes, 5000u);
    }
    if (item.display_name == "folder.pkg") {
      EXPECT_LT(item.bytes, 100000u);
    }
    if (item.display_name != "old.dmg") continue;
    CatalogItem expected;
    expected.id = item_id_for(old_image);
    expected.category_id = "downloads_installers";
    expected.tier = Tier::optional;
    expected.path = old_image;
    expected.bytes = own_size(old_image);
    expected.file_count = 1;
    // Milliseconds come from the whole seconds times 1000, here (kNow - 31 * 86400) * 1000.
    expected.mtime_ms = static_cast<std::uint64_t>(kNow - 31 * kDay) * 1000;
    expected.rebuild_hint = "Old .dmg/.pkg in Downloads \u2014 review before cleaning.";
    expected.display_name = "old.dmg";
    EXPECT_EQ(item, expected);
    // The hint has 52 characters, but the em dash takes three bytes in UTF-8, giving 54 bytes.
    EXPECT_EQ(item.rebuild_hint->size(), 54u);
  }
}

TEST_F(DownloadsInstallersTest, AgeSettingAtItsEdges) {
  entry("epoch.dmg", 0);
  entry("second.dmg", 1);
  entry("yesterday.dmg", kNow - kDay);
  entry("now.dmg", kNow);
  entry("future.dmg", kNow + 10);
  struct Case {
    std::uint64_t days;
    std::vector<std::string> names;
  };
  // At 0 days the cutoff is kNow, so now.dmg is listed but future.dmg is not. At 1 day,
  // yesterday.dmg sits exactly on the cutoff and is listed, while now.dmg drops out. At the
  // largest age, epoch.dmg at 0 is listed but second.dmg at 1 is not.
  const std::vector<Case> cases = {
      {0, {"epoch.dmg", "second.dmg", "yesterday.dmg", "now.dmg"}},
      {1, {"epoch.dmg", "second.dmg", "yesterday.dmg"}},
      // Too far back to be a time: the cutoff is the epoch itself.
      {std::numeric_limits<std::uint64_t>::max(), {"epoch.dmg"}},
  };
  for (const auto& c : cases) {
    // The age setting changes between scans, and scan_at_now builds a fresh category each time;
    // sorting both sides below makes each case about membership only.
    set_settings([&](Settings& s) { s.downloads_age_days = c.days; });
    auto names = names_of(scan_at_now());
    std::sort(names.begin(), names.end());
    auto expected = c.names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << c.days << " days";
  }
}

TEST_F(DownloadsInstallersTest, MeasuresAgeOnTheWallClock) {
  // A day's margin on each side of the 30-day default leaves room for the clock to move while the
  // test runs.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  entry("old.dmg", now - 31 * kDay);
  entry("recent.dmg", now - 29 * kDay);
  EXPECT_EQ(names_of(find_category("downloads_installers")->scan()),
            std::vector<std::string>{"old.dmg"});
}

TEST_F(DownloadsInstallersTest, AvailableWithTheDownloadsFolder) {
  const CategoryPtr category = find_category("downloads_installers");
  EXPECT_EQ(category->id(), "downloads_installers");
  // The registered category carries a scan time budget of 60 seconds.
  EXPECT_EQ(category->time_budget_secs(), 60u);
  // Without a Downloads folder the category is unavailable and its scan is empty; creating the
  // folder makes it available.
  EXPECT_FALSE(category->is_available());
  EXPECT_TRUE(category->scan().empty());
  fs::create_directories(downloads());
  EXPECT_TRUE(category->is_available());
}

}  // namespace
}  // namespace bw
