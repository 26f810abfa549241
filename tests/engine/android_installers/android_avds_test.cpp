/*
 * Tests the android_extra_avds category, which offers emulator folders ending in .avd under
 * ~/.android/avd beyond the newest keep_android_avds of them, listed newest first. The fixture
 * makes each device folder with a sparse userdata.img of a chosen size and a set modification
 * time. scan_with_keep writes the setting and then scans through the category registry, so each
 * scan sees only the keep count it was given.
 */
#include <gtest/gtest.h>

#include <limits>

#include "android_fixture.hpp"
#include "android_installers/android_installers.hpp"
#include "registry/category_registry.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::set_mtime;
using testing::write_file;
using testing::write_sparse_file;

class AndroidAvdsTest : public testing::AndroidInstallersTest {
 protected:
  fs::path folder() const { return home_ / ".android/avd"; }

  // An emulator folder holding `bytes`, modified at `seconds`.
  fs::path avd(const std::string& name, std::uint64_t bytes, std::int64_t seconds) {
    const fs::path dir = folder() / name;
    fs::create_directories(dir);
    // With zero bytes no image is written and the folder stays empty, which the second test uses
    // to make a device that holds nothing.
    if (bytes > 0) write_sparse_file(dir / "userdata.img", bytes);
    // The folder's time is set after the image is written, because creating the file changes the
    // folder's modification time.
    set_mtime(dir, seconds);
    return dir;
  }

  static std::vector<CatalogItem> scan_with_keep(std::uint64_t keep) {
    set_settings([keep](Settings& s) { s.keep_android_avds = keep; });
    return find_category("android_extra_avds")->scan();
  }
};

TEST_F(AndroidAvdsTest, KeepsTheNewestAndListsTheRestNewestFirst) {
  avd("a.avd", 100, 1000);
  avd("b.avd", 300, 3000);
  const fs::path c = avd("c.avd", 200, 2000);
  // Not emulator folders.
  write_file(folder() / "plain.avd", "x");
  // A file whose text names b.avd is not a device folder and must not add a device.
  write_file(folder() / "b.ini", "path.rel=avd/b.avd\n");
  avd("d", 100, 500);
  // The suffix match is case-sensitive, so E.AVD is not a device and neither is d.
  avd("E.AVD", 100, 500);

  // The times are b 3000, c 2000, a 1000: keep 1 holds back b and lists c then a; keep 0 lists all
  // three; a keep of 3 or more holds back every device, and the largest value must still give an
  // empty list.
  const std::vector<std::pair<std::uint64_t, std::vector<std::string>>> cases = {
      {1, {"c.avd", "a.avd"}},
      {0, {"b.avd", "c.avd", "a.avd"}},
      {3, {}},
      {5, {}},
      {std::numeric_limits<std::uint64_t>::max(), {}},
  };
  for (const auto& [keep, names] : cases) {
    EXPECT_EQ(names_of(scan_with_keep(keep)), names) << "keep " << keep;
  }

  CatalogItem expected;
  expected.id = item_id_for(c);
  expected.category_id = "android_extra_avds";
  expected.tier = Tier::optional;
  expected.path = c;
  expected.bytes = 200;
  // Only userdata.img is counted; mtime_ms is 2000 s times 1000.
  expected.file_count = 1;
  expected.mtime_ms = 2000000;
  expected.rebuild_hint = "Keeps your N most recent AVDs; others can be removed.";
  expected.display_name = "c.avd";
  EXPECT_EQ(scan_with_keep(1).front(), expected);
}

TEST_F(AndroidAvdsTest, AnEmptyNewestDeviceStillTakesTheKeptPlace) {
  avd("a.avd", 100, 1000);
  // b is the newest but empty: keep 1 still spends its place on b, and with keep 0 b is not listed
  // because it holds no bytes.
  avd("b.avd", 0, 3000);
  avd("c.avd", 200, 2000);
  EXPECT_EQ(names_of(scan_with_keep(1)), (std::vector<std::string>{"c.avd", "a.avd"}));
  EXPECT_EQ(names_of(scan_with_keep(0)), (std::vector<std::string>{"c.avd", "a.avd"}));
}

TEST_F(AndroidAvdsTest, EqualTimesKeepListingOrder) {
  // Enough devices that an unstable sort would show.
  for (int i = 0; i < 24; ++i) avd("dev" + std::to_string(i) + ".avd", 100, 1000);
  std::vector<std::string> order =
      listing_order(folder(), [](const std::string& name) { return name.ends_with(".avd"); });
  // With equal times the first folder in listing order counts as the newest and is the one kept.
  order.erase(order.begin());
  EXPECT_EQ(names_of(scan_with_keep(1)), order);
}

TEST_F(AndroidAvdsTest, AvailableWithTheDeviceFolder) {
  const CategoryPtr category = find_category("android_extra_avds");
  EXPECT_EQ(category->id(), "android_extra_avds");
  EXPECT_EQ(category->time_budget_secs(), 40u);
  // Before the device folder exists the category is unavailable, and its scan is empty both before
  // and after the folder is created.
  EXPECT_FALSE(category->is_available());
  EXPECT_TRUE(category->scan().empty());
  fs::create_directories(folder());
  EXPECT_TRUE(category->is_available());
  EXPECT_TRUE(category->scan().empty());
}

}  // namespace
}  // namespace bw
