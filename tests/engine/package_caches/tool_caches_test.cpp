#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "registry/category_registry.hpp"
#include "sizing/size_cache.hpp"
#include "testing/category_fixture.hpp"

namespace bw {
namespace {

using testing::allocated_bytes;
using ::testing::ElementsAre;
using testing::write_file;

class ToolCaches : public testing::CategoryTest {};

TEST_F(ToolCaches, CocoaPodsCacheIsOneItemWhenItTakesSpace) {
  const CategoryPtr pods = find_category("pkg_cocoapods");
  EXPECT_FALSE(pods->is_available());
  write_file(home_ / "Library/Caches/CocoaPods/Specs/empty.json");
  ASSERT_TRUE(pods->is_available());
  EXPECT_TRUE(pods->scan().empty());  // one file, but no bytes

  const auto spec = data("Library/Caches/CocoaPods/Pods/Release/pod.tar", 8192);
  clear_size_cache();  // as every scan job does
  const std::vector<CatalogItem> items = pods->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].path, home_ / "Library/Caches/CocoaPods");
  EXPECT_EQ(items[0].display_name, "CocoaPods");
  EXPECT_EQ(items[0].tier, Tier::rebuildable);
  EXPECT_FALSE(items[0].selected_by_default);
  EXPECT_EQ(items[0].bytes, allocated_bytes(spec));
  EXPECT_EQ(items[0].file_count, 2u);
  EXPECT_EQ(items[0].rebuild_hint, "pod install will re-fetch specs and pods.");
}

TEST_F(ToolCaches, GradleMeasuresCachesThenDaemon) {
  const CategoryPtr gradle = find_category("gradle");
  data(".gradle/wrapper/dists/gradle.zip");
  EXPECT_FALSE(gradle->is_available());

  // Only the daemon folder: available, and a folder of empty logs still counts its files.
  write_file(home_ / ".gradle/daemon/8.5/daemon.out.log");
  ASSERT_TRUE(gradle->is_available());
  std::vector<CatalogItem> items = gradle->scan();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].display_name, "daemon");
  EXPECT_EQ(items[0].bytes, 0u);
  EXPECT_EQ(items[0].file_count, 1u);
  EXPECT_EQ(items[0].tier, Tier::rebuildable);
  EXPECT_EQ(items[0].rebuild_hint, "Next Gradle build will re-download dependencies.");

  std::filesystem::create_directories(home_ / ".gradle/caches/empty");
  clear_size_cache();
  EXPECT_EQ(gradle->scan().size(), 1u);  // an empty caches folder gives no item
  data(".gradle/caches/modules-2/files-2.1/lib.jar");
  clear_size_cache();
  items = gradle->scan();
  EXPECT_THAT(testing::display_names(items), ElementsAre("caches", "daemon"));
}

// Anything below a ".git" folder is protected, whatever the home folder: with the whole home
// inside one, neither cache is measured.
TEST_F(ToolCaches, ProtectedFoldersAreNeverMeasured) {
  const std::filesystem::path home = home_ / "repo/.git/home";
  testing::ScopedEnv protected_home("HOME", home.string());
  for (const char* file : {"Library/Caches/CocoaPods/a", ".gradle/caches/a", ".gradle/daemon/a"}) {
    write_file(home / file, std::string(4096, 'x'));
  }
  for (const std::string_view id : {"pkg_cocoapods", "gradle"}) {
    const CategoryPtr category = find_category(id);
    EXPECT_TRUE(category->is_available()) << category->id();
    EXPECT_TRUE(category->scan().empty()) << category->id();
  }
}

}  // namespace
}  // namespace bw
