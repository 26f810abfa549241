/*
 * Tests the folder-based categories looked up by id through the registry. Each factory matches its
 * table row, and only "trash" is measure_only. A scan lists the direct children of a folder under
 * home_ (Library/Caches, Library/Logs, DerivedData) as CatalogItems with size, file count and
 * newest mtime. It leaves out children owned by other categories, children that hold no files, and
 * anything whose real path is under a ".git" folder or leads to a shared place.
 * scan_children_sized shows what happens with a missing folder and with a zero time budget, which
 * marks the scan partial.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "registry/category_registry.hpp"
#include "registry/category_table.hpp"
#include "sizing/path_size.hpp"
#include "sizing/size_cache.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"
#include "testing/category_fixture.hpp"

namespace bw {
namespace {

using testing::allocated_bytes;
using ::testing::ElementsAre;
using testing::sorted_names;
using testing::write_file;

class FolderCategories : public testing::CategoryTest {};

TEST_F(FolderCategories, FactoriesBuildTheirTableRows) {
  for (const std::string_view id :
       {"user_caches", "user_logs", "trash", "xcode_derived", "ios_sim_unused", "docker_unused"}) {
    const CategoryPtr category = find_category(id);
    EXPECT_EQ(category->id(), id);
    EXPECT_EQ(category->display_name(), category_row(id).display_name);
    EXPECT_EQ(category->measure_only(), id == "trash") << id;
    EXPECT_FALSE(category->was_partial()) << id;
  }
}

TEST_F(FolderCategories, UserCachesLeavesOutFoldersOtherCategoriesOwn) {
  const CategoryPtr caches = find_category("user_caches");
  // The category is unavailable until Library/Caches exists, and becomes available once the files
  // below create it.
  EXPECT_FALSE(caches->is_available());
  // Homebrew, pip, go-build and org.swift.swiftpm belong to other categories and are left out of
  // the result.
  data("Library/Caches/Homebrew/downloads/bottle.tar.gz");
  data("Library/Caches/pip/http/wheel");
  data("Library/Caches/go-build/00/a");
  data("Library/Caches/org.swift.swiftpm/repositories/r");
  const auto pods = data("Library/Caches/CocoaPods/Pods/spec.json", 8192);
  data("Library/Caches/com.example.editor/cache.db");
  data("Library/Caches/homebrew/kept.bin");  // case matters: only "Homebrew" is owned
  // "pip.old" is kept because only the whole name "pip" is owned, not names that begin with it.
  data("Library/Caches/pip.old/kept.bin");
  // EmptyApp holds only an empty folder and no file, so it gets no item.
  std::filesystem::create_directories(home_ / "Library/Caches/EmptyApp/Sub");
  // The file's mtime is 1500 s, the Pods folder's 2000 s and CocoaPods' own 1000 s; the item takes
  // the largest, 2000 s, which is 2,000,000 ms.
  testing::set_mtime(pods, 1500);
  testing::set_mtime(home_ / "Library/Caches/CocoaPods/Pods", 2000);
  testing::set_mtime(home_ / "Library/Caches/CocoaPods", 1000);
  ASSERT_TRUE(caches->is_available());

  const std::vector<CatalogItem> items = caches->scan();
  EXPECT_THAT(sorted_names(items),
              ElementsAre("CocoaPods", "com.example.editor", "homebrew", "pip.old"));
  for (const CatalogItem& item : items) {
    EXPECT_EQ(item.category_id, "user_caches");
    EXPECT_EQ(item.tier, Tier::safe);
    EXPECT_TRUE(item.selected_by_default);
    EXPECT_EQ(item.logical_kind, LogicalKind::fs_tree);
    EXPECT_EQ(item.rebuild_hint, "Apps recreate these caches on next launch.");
    EXPECT_EQ(item.action_key, std::nullopt);
    ASSERT_TRUE(item.path.has_value());
    // Each item's id comes from its path through item_id_for.
    EXPECT_EQ(item.id, item_id_for(*item.path));
    if (item.display_name == "CocoaPods") {
      EXPECT_EQ(item.path, home_ / "Library/Caches/CocoaPods");
      // Bytes are compared with allocated_bytes of the file, not with the 8192 bytes written.
      EXPECT_EQ(item.bytes, allocated_bytes(pods));
      EXPECT_EQ(item.file_count, 1u);
      EXPECT_EQ(item.mtime_ms, 2'000'000u);  // the newest of files and folders
    }
  }
}

TEST_F(FolderCategories, UserLogsListsFilesAndFoldersThatHoldAnything) {
  const CategoryPtr logs = find_category("user_logs");
  // While Library/Logs is a regular file the category is unavailable; the file is removed before
  // the real folder is built.
  write_file(home_ / "Library/Logs", "a file, not a folder");
  EXPECT_FALSE(logs->is_available());
  std::filesystem::remove(home_ / "Library/Logs");
  data("Library/Logs/DiagnosticReports/crash.ips");
  data("Library/Logs/install.log", 100);
  // An empty file still counts as one file, so it is listed with zero bytes, while the empty
  // NoLogsYet folder is not listed.
  write_file(home_ / "Library/Logs/empty.log");  // no bytes, but one file
  std::filesystem::create_directories(home_ / "Library/Logs/NoLogsYet");
  ASSERT_TRUE(logs->is_available());

  const std::vector<CatalogItem> items = logs->scan();
  EXPECT_THAT(sorted_names(items), ElementsAre("DiagnosticReports", "empty.log", "install.log"));
  for (const CatalogItem& item : items) {
    EXPECT_EQ(item.category_id, "user_logs");
    EXPECT_TRUE(item.selected_by_default);
    EXPECT_EQ(item.rebuild_hint, "Log files are recreated as apps run.");
    if (item.display_name == "empty.log") {
      EXPECT_EQ(item.bytes, 0u);
      EXPECT_EQ(item.file_count, 1u);
    }
  }
}

// A category folder linked to a place that is not the user's own (here directly inside the
// temporary folder everyone writes to) gives no children.
TEST_F(FolderCategories, ALinkedCategoryFolderLeadingToASharedPlaceGivesNoItems) {
  testing::TempDir elsewhere;
  write_file(elsewhere / "usr/bin/tool", std::string(4096, 'u'));
  write_file(elsewhere / "etc/passwd", std::string(4096, 'e'));
  std::filesystem::create_directories(home_ / "Library");
  struct Case {
    const char* folder;
    const char* id;
  };
  // Each case links its category folder to the shared temporary folder and removes the link again,
  // so the next case starts without it.
  for (const Case& c : {Case{"Library/Logs", "user_logs"}, Case{"Library/Caches", "user_caches"}}) {
    const char* folder = c.folder;
    std::filesystem::create_directory_symlink(elsewhere.path(), home_ / folder);
    EXPECT_TRUE(find_category(c.id)->scan().empty()) << folder;
    std::filesystem::remove(home_ / folder);
  }
}

// A folder reached through a link higher up is judged where it really is: the same tree offers
// its children from an ordinary folder and nothing from inside a repository's ".git".
TEST_F(FolderCategories, ItemsWhoseRealPathIsProtectedAreNotOffered) {
  struct Case {
    std::string lib;  // where the link named Library leads
    std::size_t items;
  };
  // With Library linked to an ordinary folder, each category offers its one "app" child. With
  // Library linked into a ".git" folder, the same files give nothing.
  for (const Case& c : {Case{"Projects/lib", 1}, Case{"Projects/repo/.git/lib", 0}}) {
    SCOPED_TRACE(c.lib);
    data(c.lib + "/Caches/app/file");
    data(c.lib + "/Logs/app/file");
    std::filesystem::create_directory_symlink(home_ / c.lib, home_ / "Library");
    for (const std::string_view id : {"user_caches", "user_logs"}) {
      // Clearing the size cache makes each scan measure again instead of using sizes from an
      // earlier scan.
      clear_size_cache();
      EXPECT_EQ(find_category(id)->scan().size(), c.items) << id;
    }
    std::filesystem::remove(home_ / "Library");
  }
}

TEST_F(FolderCategories, ChildrenSizedWithinTheBudget) {
  data("folder/a/file");
  // A missing folder is neither an error nor a permission failure; it just gives no items.
  const ChildItems none = scan_children_sized("user_logs", home_ / "missing", std::nullopt);
  EXPECT_TRUE(none.items.empty());
  EXPECT_FALSE(none.permission_denied);

  const ChildItems items = scan_children_sized("user_logs", home_ / "folder", std::nullopt);
  ASSERT_EQ(items.items.size(), 1u);
  // No hint was passed, so the item has no rebuild hint.
  EXPECT_EQ(items.items[0].rebuild_hint, std::nullopt);
  // Without a budget argument, the scan finishes and is not marked partial.
  EXPECT_FALSE(testing::partial_flag());

  // Out of time before the first child: nothing sized, the scan is marked partial.
  const ChildItems late = scan_children_sized("user_logs", home_ / "folder", std::nullopt, 0);
  EXPECT_TRUE(late.items.empty());
  EXPECT_TRUE(testing::partial_flag());
}

TEST_F(FolderCategories, DerivedDataGivesOneItemPerProjectThatTakesSpace) {
  const CategoryPtr derived = find_category("xcode_derived");
  // Without a DerivedData folder the category is unavailable and its scan is empty.
  EXPECT_FALSE(derived->is_available());
  EXPECT_TRUE(derived->scan().empty());
  const auto index = data("Library/Developer/Xcode/DerivedData/App-abc/Index/store", 8192);
  // Tool-def holds only empty files and takes no space, so it gets no item. An empty log file, by
  // contrast, is listed by user_logs.
  write_file(home_ / "Library/Developer/Xcode/DerivedData/Tool-def/info.plist");
  write_file(home_ / "Library/Developer/Xcode/DerivedData/Tool-def/Logs/empty");
  ASSERT_TRUE(derived->is_available());

  const std::vector<CatalogItem> items = derived->scan();
  ASSERT_EQ(items.size(), 1u);
  const CatalogItem& item = items[0];
  EXPECT_EQ(item.display_name, "App-abc");
  EXPECT_EQ(item.category_id, "xcode_derived");
  EXPECT_EQ(item.tier, Tier::rebuildable);
  EXPECT_FALSE(item.selected_by_default);
  EXPECT_EQ(item.bytes, allocated_bytes(index));
  EXPECT_EQ(item.file_count, 1u);
  EXPECT_TRUE(item.mtime_ms.has_value());
  EXPECT_EQ(item.rebuild_hint, "Next Xcode build will regenerate DerivedData.");
}

// Anything below a ".git" folder is protected, whatever the home folder: with the whole home
// inside one, no folder category measures anything. Finder still counts the Trash, but its
// folder is protected, so no item names it.
TEST_F(FolderCategories, ProtectedFoldersAreNeverMeasured) {
  const std::filesystem::path home = home_ / "repo/.git/home";
  // HOME is pointed inside ".git" for this test only, and ScopedEnv puts the old value back
  // afterwards.
  testing::ScopedEnv protected_home("HOME", home.string());
  for (const char* file : {"Library/Caches/app/a", "Library/Logs/app/a",
                           "Library/Developer/Xcode/DerivedData/p/a", ".Trash/a"}) {
    write_file(home / file, std::string(4096, 'x'));
  }
  // A stub osascript that prints 3 stands in for Finder's count, so the Trash has content by count
  // yet its scan must still be empty.
  const std::filesystem::path finder = tool("osascript", "echo 3");
  testing::ScopedProgram osascript(SystemProgram::osascript, finder);

  for (const std::string_view id : {"user_caches", "user_logs", "xcode_derived"}) {
    const CategoryPtr category = find_category(id);
    // The folders exist, so each category is available; its scan is empty only because the real
    // path is protected.
    EXPECT_TRUE(category->is_available()) << category->id();
    EXPECT_TRUE(category->scan().empty()) << category->id();
  }
  EXPECT_TRUE(find_category("trash")->scan().empty());
}

}  // namespace
}  // namespace bw
