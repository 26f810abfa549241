/*
 * Tests list_category_items and list_item_children. Category pages are cut by limit and offset
 * from a category's items: large_files comes largest first with equal sizes kept in catalog order,
 * other categories come in catalog order, and the total always counts the whole category. Opening
 * a folder turns its children into catalog items that inherit the parent's category, tier, default
 * selection and hint, and stores them in state.preview_catalog so they can be opened in turn.
 * Later pages are cut from the listing stored by the first, and a dropped category forgets it.
 * Every failure returns a message and leaves the preview catalog unchanged.
 */
#include "state/item_listing.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "process/child_process.hpp"
#include "sizing/size_cache.hpp"
#include "testing/fixture_files.hpp"
#include "testing/starved_child.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::stored_item;

std::vector<std::string> ids_of(const std::vector<CatalogItem>& items) {
  std::vector<std::string> ids;
  // Collects display names, not ids; for these fixtures a name is the path's last component.
  for (const auto& item : items) ids.push_back(item.display_name);
  return ids;
}

class CategoryPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The guard holds the catalog lock until SetUp returns.
    auto catalog = state.catalog.lock();
    // Equal sizes (b, c and d) must keep this order in every page of "large_files".
    (*catalog)["large_files"] = {
        stored_item("large_files", "/h/a", 10), stored_item("large_files", "/h/b", 30),
        stored_item("large_files", "/h/c", 30), stored_item("large_files", "/h/e", 50),
        stored_item("large_files", "/h/d", 30)};
    (*catalog)["user_logs"] = {stored_item("user_logs", "/h/x", 1),
                               stored_item("user_logs", "/h/y", 90),
                               stored_item("user_logs", "/h/z", 5)};
    (*catalog)["trash"] = {};
  }

  AppState state{Settings{}};
};

TEST_F(CategoryPages, PagesInCatalogOrderOrLargestFirstForLargeFiles) {
  struct Case {
    std::string category;
    std::uint64_t limit;
    std::uint64_t offset;
    std::vector<std::string> names;
    std::uint64_t total;
  };
  // Sorted large_files is e(50), b, c, d (all 30, in catalog order), a(10): limit 2 at offset 1
  // gives b, c; a UINT64_MAX offset gives nothing and a UINT64_MAX limit from offset 2 gives the
  // remaining three, with no overflow either way. Category names match exactly, so "Large_files"
  // counts as unknown with total 0.
  const std::vector<Case> cases = {
      {"large_files", 500, 0, {"e", "b", "c", "d", "a"}, 5},
      {"large_files", 2, 1, {"b", "c"}, 5},
      {"large_files", 2, 3, {"d", "a"}, 5},
      {"large_files", 10, 4, {"a"}, 5},
      {"large_files", 10, 5, {}, 5},
      {"large_files", 0, 0, {}, 5},
      {"large_files", 3, UINT64_MAX, {}, 5},
      {"large_files", UINT64_MAX, 2, {"c", "d", "a"}, 5},
      {"user_logs", 500, 0, {"x", "y", "z"}, 3},  // not re-sorted
      {"user_logs", 1, 1, {"y"}, 3},
      {"trash", 500, 0, {}, 0},
      {"no_such_category", 500, 0, {}, 0},
      {"Large_files", 500, 0, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.category + " limit " + std::to_string(c.limit) + " offset " +
                 std::to_string(c.offset));
    // total counts the whole category no matter which page is asked for.
    const ItemPage page = list_category_items(state, c.category, c.limit, c.offset);
    EXPECT_EQ(ids_of(page.items), c.names);
    EXPECT_EQ(page.total, c.total);
  }
  // The catalog itself keeps its order.
  EXPECT_EQ(ids_of(state.catalog.lock()->at("large_files")),
            (std::vector<std::string>{"a", "b", "c", "e", "d"}));
}

class OpenFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_size_cache();
    // The layout: a 5000-byte file, a subfolder holding one 9000-byte file, an empty subfolder,
    // and a separate empty folder "hollow".
    testing::write_file(home / "cache/one.bin", std::string(5000, 'x'));
    testing::write_file(home / "cache/two/inner.bin", std::string(9000, 'y'));
    std::filesystem::create_directories(home / "cache/empty");
    std::filesystem::create_directories(home / "hollow");
    folder = stored_item("user_caches", (home / "cache").string(), 14000);
    // A non-default tier and default selection let the test see that children inherit them.
    folder.tier = Tier::rebuildable;
    folder.selected_by_default = true;
    auto catalog = state.catalog.lock();
    (*catalog)["user_caches"] = {folder, stored_item("user_caches", (home / "hollow").string(), 1)};
  }

  testing::TempHome home;
  AppState state{Settings{}};
  CatalogItem folder;
};

TEST_F(OpenFolder, ChildrenBecomeSubItemsOfTheParent) {
  auto page = list_item_children(state, folder.id);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  ASSERT_EQ(page->items.size(), 2u);  // the empty folder gives none
  EXPECT_EQ(page->total, 2u);
  std::vector<std::string> names = ids_of(page->items);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"one.bin", "two"}));
  for (const auto& child : page->items) {
    // A child's id is derived from its path as for any item, so a later call can find it again.
    EXPECT_EQ(child.id, item_id_for(*child.path));
    EXPECT_EQ(child.category_id, "user_caches");
    EXPECT_EQ(child.tier, Tier::rebuildable);
    EXPECT_TRUE(child.selected_by_default);
    EXPECT_EQ(child.rebuild_hint, "hint");
    EXPECT_EQ(child.logical_kind, LogicalKind::fs_tree);
    EXPECT_FALSE(child.action_key.has_value());
    // Each child holds one file: one.bin itself, or inner.bin inside "two".
    EXPECT_EQ(child.file_count, 1u);
    EXPECT_GT(child.bytes, 0u);
    EXPECT_TRUE(child.mtime_ms.has_value());
  }
  // Both children are stored in the preview catalog.
  EXPECT_EQ(state.preview_catalog.lock()->items.size(), 2u);

  // A sub-item can itself be opened: it is found in the preview catalog.
  const auto two = std::find_if(page->items.begin(), page->items.end(),
                                [](const CatalogItem& i) { return i.display_name == "two"; });
  // The sub-item is not in the main catalog; it is found in the preview catalog, and its own child
  // is added there, making three.
  auto inner = list_item_children(state, two->id);
  ASSERT_TRUE(inner.has_value()) << inner.error().message();
  ASSERT_EQ(inner->items.size(), 1u);
  EXPECT_EQ(inner->items[0].display_name, "inner.bin");
  EXPECT_EQ(inner->items[0].category_id, "user_caches");
  EXPECT_EQ(state.preview_catalog.lock()->items.size(), 3u);
}

TEST_F(OpenFolder, LaterPagesAreCutFromTheListingTheFirstWasCutFrom) {
  // Five more files bring the children to seven: one.bin, two and f0 to f4, with the empty folder
  // still giving none.
  for (int i = 0; i < 5; ++i) testing::write_file(home / "cache" / ("f" + std::to_string(i)), "z");
  const auto whole = list_item_children(state, folder.id);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  ASSERT_EQ(whole->total, 7u);

  const auto first = list_item_children(state, folder.id, 3, 0);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->total, 7u);
  // What changes in the folder after the first page does not change the pages after it.
  testing::write_file(home / "cache/late.bin", "z");
  std::vector<std::string> paged = ids_of(first->items);
  // Pages of 3 at offsets 3, 6 and 7 hold 3, 1 and 0 items, and late.bin never appears because the
  // stored listing is reused.
  for (const std::uint64_t offset : {3u, 6u, 7u}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const auto page = list_item_children(state, folder.id, 3, offset);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(page->total, 7u);
    EXPECT_EQ(page->items.size(), offset == 7u ? 0u : offset == 6u ? 1u : 3u);
    for (const std::string& name : ids_of(page->items)) paged.push_back(name);
  }
  // The concatenated pages equal the full listing, in the same order.
  EXPECT_EQ(paged, ids_of(whole->items));

  // A rescan of the category forgets the listing; an item in neither store still fails.
  state.preview_catalog.lock()->drop_category("user_caches");
  // With no stored listing, a later page comes back empty with total 0 instead of listing the
  // folder again.
  const auto forgotten = list_item_children(state, folder.id, 3, 3);
  ASSERT_TRUE(forgotten.has_value()) << forgotten.error().message();
  EXPECT_TRUE(forgotten->items.empty());
  EXPECT_EQ(forgotten->total, 0u);
  // An id in neither the catalog nor the preview catalog fails with its name in the message.
  EXPECT_EQ(list_item_children(state, "gone", 3, 3).error().message(), "item not found: gone");
}

TEST_F(OpenFolder, OpeningTwiceKeepsOneEntryPerChildWithTheNewerSizes) {
  ASSERT_TRUE(list_item_children(state, folder.id).has_value());
  const std::string one_id = item_id_for(home / "cache/one.bin");
  const std::uint64_t before = state.preview_catalog.lock()->items.at(one_id).bytes;
  // Growing one.bin to 200000 bytes makes the newer size visible after the second open.
  testing::write_file(home / "cache/one.bin", std::string(200000, 'x'));
  ASSERT_TRUE(list_item_children(state, folder.id).has_value());
  auto preview = state.preview_catalog.lock();
  // The second open replaces entries by id, so the count stays at two.
  EXPECT_EQ(preview->items.size(), 2u);
  EXPECT_GT(preview->items.at(one_id).bytes, before);
}

TEST_F(OpenFolder, AnEmptyFolderGivesAnEmptyPageAndStoresNothing) {
  // "hollow" was stored with one byte but holds nothing.
  auto page = list_item_children(state, item_id_for(home / "hollow"));
  ASSERT_TRUE(page.has_value());
  EXPECT_TRUE(page->items.empty());
  EXPECT_EQ(page->total, 0u);
  EXPECT_TRUE(state.preview_catalog.lock()->items.empty());
}

TEST_F(OpenFolder, FailuresLeaveThePreviewCatalogAlone) {
  // A docker image is a logical item with no files to browse.
  CatalogItem image = action_item("docker_unused", Tier::optional, "docker:image:abc", "abc",
                                  LogicalKind::docker_image, 10, std::nullopt, std::nullopt);
  // /usr is stored under an ordinary category, so only the path policy refuses it.
  CatalogItem system = stored_item("user_caches", "/usr", 1);
  {
    auto catalog = state.catalog.lock();
    (*catalog)["docker_unused"] = {image};
    (*catalog)["system"] = {system};
  }
  {
    auto settings = state.current_settings.lock();
    // Excluding a child of the folder makes opening the folder overlap an excluded path.
    settings->excluded_paths = {(home / "cache/two").string()};
  }
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nope", "item not found: nope"},
      {folder.id, "This selection overlaps an excluded folder. Scan again before cleaning."},
      {image.id, "This logical item does not contain browsable files."},
      {system.id, "path is denied by safety policy: /usr"},
  };
  for (const auto& [id, message] : cases) {
    auto page = list_item_children(state, id);
    ASSERT_FALSE(page.has_value()) << id;
    EXPECT_EQ(page.error().message(), message);
  }
  // None of the failed openings stored anything.
  EXPECT_TRUE(state.preview_catalog.lock()->items.empty());
}

// An opened folder reached through a link higher up is judged where it really is: the same
// tree offers its child from an ordinary folder and nothing from inside a repository's ".git".
TEST_F(OpenFolder, ChildrenWhoseRealPathIsProtectedAreNotOffered) {
  struct Case {
    std::string lib;  // where the link named "lib" leads
    std::size_t children;
  };
  // "lib" is a link to an ordinary folder or to one inside ".git"; the opened path runs through
  // the link in both cases.
  for (const Case& c : {Case{"plain/lib", 1}, Case{"repo/.git/lib", 0}}) {
    SCOPED_TRACE(c.lib);
    testing::write_file(home / c.lib / "cache/app/data.bin", std::string(4096, 'd'));
    std::filesystem::create_directory_symlink(home / c.lib, home / "lib");
    const CatalogItem opened = stored_item("user_caches", (home / "lib/cache").string(), 1);
    (*state.catalog.lock())["user_caches"] = {opened};
    // The same link path is reused across cases, so cached sizes are cleared first.
    clear_size_cache();
    const auto page = list_item_children(state, opened.id);
    ASSERT_TRUE(page.has_value()) << page.error().message();
    EXPECT_EQ(page->items.size(), c.children);
    EXPECT_EQ(state.preview_catalog.lock()->items.size(), c.children);
    // Clearing the store and removing the link lets the next case start afresh.
    state.preview_catalog.lock()->clear();
    std::filesystem::remove(home / "lib");
  }
}

// The folder itself lists, but a child cannot be read: nothing is stored and the reply says so.
TEST(OpenFolderPermissions, AnUnreadableChildFailsTheListingAndStoresNothing) {
  testing::TempDir dir;
  // The other user must be able to reach the folder.
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
  const auto folder = dir / "cache";
  testing::write_file(folder / "readable.bin", std::string(4096, 'r'));
  testing::write_file(folder / "locked/inside.bin", std::string(4096, 'l'));
  // With no permission bits, "locked" cannot be listed by an ordinary user.
  std::filesystem::permissions(folder / "locked", std::filesystem::perms::none);

  std::string outcome;
  // Permission bits do not stop root, so as root the check runs in a helper that drops to user and
  // group 65534; exit code 3 means it could not drop, and the test is skipped.
  if (geteuid() == 0) {
    const auto child = run_process({OPEN_FOLDER_AS_USER_PATH, {"65534", "65534", folder.native()}});
    ASSERT_TRUE(child.has_value());
    if (child->status.code == 3) GTEST_SKIP() << "cannot drop to an unprivileged user here";
    ASSERT_TRUE(child->status.success()) << "exit " << child->status.code.value_or(-1);
    outcome = child->stdout_text;
  } else {
    clear_size_cache();
    AppState state{Settings{}};
    const CatalogItem item = stored_item("user_caches", folder.string(), 1);
    (*state.catalog.lock())["user_caches"] = {item};
    const auto page = list_item_children(state, item.id);
    // Both paths report in the same form, "ok N" or the error message, then the stored count.
    outcome = (page ? "ok " + std::to_string(page->items.size()) : page.error().message()) + "; " +
              std::to_string(state.preview_catalog.lock()->items.size()) + " stored\n";
  }
  // Permissions are restored so that the temporary folder can be removed.
  std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(outcome, "Some sub-items could not be read. No selection was changed.; 0 stored\n");
}

// Too few descriptors to open the folder, then to list its children: the listing fails as for
// a permission error, and the sub-items of the listing before are left as they were.
TEST(OpenFolderListingErrors, AFolderOrChildThatCannotBeListedFailsTheListing) {
  testing::TempDir dir;
  testing::write_file(dir / "cache/a/one.bin", std::string(4096, 'a'));
  testing::write_file(dir / "cache/b/two.bin", std::string(4096, 'b'));
  AppState state{Settings{}};
  const CatalogItem item = stored_item("user_caches", (dir / "cache").string(), 1);
  (*state.catalog.lock())["user_caches"] = {item};
  // Returns a copy of the stored sub-items, for comparing before and after.
  const auto stored = [&] { return state.preview_catalog.lock()->items; };
  testing::expect_in_child(dir, [&] {
    const auto listed = list_item_children(state, item.id);
    const auto before = stored();
    // A normal opening must first succeed with both children, giving the baseline.
    bool refused = listed && listed->items.size() == 2;
    for (int spare = 0; spare < 2; ++spare) {
      // Sizes must be read from disk again under the limit, not taken from the cache.
      clear_size_cache();
      const auto page = [&] {
        // The limit lives only inside this lambda, so it is lifted before stored() runs and before
        // the next pass.
        const testing::DescriptorLimit limit(spare);
        return list_item_children(state, item.id);
      }();
      // Each limited pass must fail with the unreadable-child message and leave the stored
      // sub-items equal to the baseline.
      refused =
          refused && !page &&
          page.error().message() == "Some sub-items could not be read. No selection was changed." &&
          stored() == before;
    }
    return refused;
  });
}

}  // namespace
}  // namespace bw
