/*
 * Checks the selection helpers against small catalogs built in each test. overlaps_excluded and
 * check_excluded_overlap decide whether items touch excluded folders. resolve_selection turns
 * requested ids into copies of items from an AppState's catalog and preview catalog, and the other
 * helpers filter, search and derive sub-items. Path items come from stored_item in the catalog
 * fixture, and leftovers_item builds an action item whose action key carries its paths instead.
 * The ResolveSelection fixture fills both catalogs of one AppState before each test, with one path
 * present in both so the lookup order shows.
 */
#include "state/selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

using testing::stored_item;

// Builds an app_leftovers action item with no path of its own, so the overlap cases below can only
// match on the paths listed in action_key after the "app_leftovers:" prefix, one per line.
CatalogItem leftovers_item(std::string action_key) {
  return action_item("app_leftovers", Tier::optional, "app_leftovers:x", "X", LogicalKind::fs_tree,
                     1, std::nullopt, std::move(action_key));
}

TEST(OverlapsExcluded, ContainmentEitherWayComponentByComponent) {
  testing::TempDir dir;
  const std::string p = (dir / "p").string();
  std::filesystem::create_directories(dir / "p/a/b");
  std::filesystem::create_directories(dir / "p/ab");
  // An item given as dir/link resolves into p/a, and an excluded entry given as p/ab/to_a resolves
  // to p/a, so both links must be followed before comparing.
  std::filesystem::create_directory_symlink(dir / "p/a/b", dir / "link");
  std::filesystem::create_directory_symlink(dir / "p/a", dir / "p/ab/to_a");

  struct Case {
    std::string label;
    CatalogItem item;
    std::vector<std::string> excluded;
    bool overlaps;
  };
  // "name prefix only" shows the comparison is by whole path components: p/ab starts with the text
  // p/a but does not lie inside it. Paths that do not exist cannot be resolved, so they are
  // compared as written, still component by component. An empty excluded entry matches any item,
  // and only app_leftovers keys are read as paths.
  const std::vector<Case> cases = {
      {"same folder", stored_item("c", p + "/a", 1), {p + "/a"}, true},
      {"inside", stored_item("c", p + "/a/b", 1), {p + "/a"}, true},
      {"encloses", stored_item("c", p, 1), {p + "/a"}, true},
      {"name prefix only", stored_item("c", p + "/ab", 1), {p + "/a"}, false},
      {"trailing and repeated separators", stored_item("c", p + "//a/b/", 1), {p + "/a/"}, true},
      {"link resolving into it", stored_item("c", (dir / "link").string(), 1), {p + "/a"}, true},
      {"excluded entry is a link", stored_item("c", p + "/a/b", 1), {p + "/ab/to_a"}, true},
      {"missing paths compared as they are",
       stored_item("c", "/nowhere/x/y", 1),
       {"/nowhere/x"},
       true},
      {"missing sibling", stored_item("c", "/nowhere/xy", 1), {"/nowhere/x"}, false},
      {"no excluded folders", stored_item("c", p + "/a", 1), {}, false},
      {"empty entry contains everything", stored_item("c", "/anything", 1), {""}, true},
      {"leftovers without a path, one listed path inside",
       leftovers_item("app_leftovers:/elsewhere\n\n" + p + "/a/b"),
       {p + "/a"},
       true},
      {"leftovers path enclosing the excluded folder",
       leftovers_item("app_leftovers:/elsewhere\n" + p),
       {p + "/a/b/c/d"},
       true},
      {"leftovers paths outside", leftovers_item("app_leftovers:/elsewhere\n/other"), {p}, false},
      {"other action keys are not paths",
       action_item("c", Tier::safe, "x", "x", LogicalKind::cli_action, 1, std::nullopt, p + "/a"),
       {p + "/a"},
       false},
  };
  // The label is streamed so that a failing case names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(overlaps_excluded(c.item, c.excluded), c.overlaps) << c.label;
  }
}

// Success with no value means nothing overlaps. /q/two encloses the excluded /q/two/deeper, so the
// second item refuses the whole selection.
TEST(CheckExcludedOverlap, TheFirstOverlappingItemFailsTheSelection) {
  const std::vector<CatalogItem> items = {stored_item("c", "/q/one", 1),
                                          stored_item("c", "/q/two", 1)};
  EXPECT_TRUE(check_excluded_overlap(items, std::vector<std::string>{"/q/three"}).has_value());
  auto refused = check_excluded_overlap(items, std::vector<std::string>{"/q/two/deeper"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "This selection overlaps an excluded folder. Scan again before cleaning.");
}

// shared_catalog and shared_preview share a path, and the tests expect that id to find the
// catalog's copy with 100 bytes, not the preview's 7.
class ResolveSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_catalog = stored_item("user_caches", "/h/shared", 100);
    shared_preview = stored_item("user_caches", "/h/shared", 7);
    only_preview = stored_item("user_caches", "/h/cache/child", 3);
    other = stored_item("user_logs", "/h/logs", 20);
    (*state.catalog.lock())["user_caches"] = {shared_catalog};
    (*state.catalog.lock())["user_logs"] = {other};
    // This preview lock stays held until SetUp returns, while the two catalog locks above are
    // released at the end of their own statements.
    auto preview = state.preview_catalog.lock();
    preview->items.emplace(shared_preview.id, shared_preview);
    preview->items.emplace(only_preview.id, only_preview);
  }

  AppState state{Settings{}};
  CatalogItem shared_catalog, shared_preview, only_preview, other;
};

// only_preview is asked twice but appears once, at the place of its first request.
TEST_F(ResolveSelection, CopiesEachIdOnceInRequestOrderCatalogFirst) {
  const std::vector<std::string> ids = {only_preview.id, shared_catalog.id, other.id,
                                        only_preview.id};
  auto items = resolve_selection(state, ids);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0], only_preview);
  EXPECT_EQ((*items)[1].bytes, 100u);  // the catalog's item, not the preview's
  EXPECT_EQ((*items)[2], other);
  // The id asked again adds nothing.
  (*items)[1].bytes = 1;
  // Setting bytes to 1 on the result leaves the catalog's stored item at 100, so resolve_selection
  // returns copies.
  EXPECT_EQ(state.catalog.lock()->at("user_caches")[0].bytes, 100u);
}

TEST_F(ResolveSelection, AMissingIdFailsTheWholeResolution) {
  const std::vector<std::string> ids = {other.id, "missing-one", "missing-two"};
  auto items = resolve_selection(state, ids);
  ASSERT_FALSE(items.has_value());
  // The error names the first missing id in request order, not the last.
  EXPECT_EQ(items.error().message(), "item not found: missing-one");
  // An empty request is a success with no items.
  EXPECT_TRUE(resolve_selection(state, std::vector<std::string>{})->empty());
}

// Enough items that ids share index slots: every one is found, in any order, and an id listed
// by two categories resolves to one of its two items.
TEST(ResolveSelectionIndex, FindsEveryItemOfALargeCatalog) {
  // 3000 items spread over c0, c1 and c2 by i % 3, each holding i bytes, so there are enough ids
  // to share index slots.
  AppState state{Settings{}};
  std::vector<CatalogItem> all;
  {
    auto catalog = state.catalog.lock();
    for (std::uint64_t i = 0; i < 3000; ++i) {
      const std::string category = "c" + std::to_string(i % 3);
      (*catalog)[category].push_back(stored_item(category, "/h/" + std::to_string(i), i));
      all.push_back((*catalog)[category].back());
    }
    (*catalog)["c9"] = {stored_item("c9", "/h/7", 99)};
  }
  std::vector<std::string> ids;
  // The ids run in reverse order of insertion, so the result order must follow the request and not
  // the catalog.
  for (auto item = all.rbegin(); item != all.rend(); ++item) ids.push_back(item->id);
  auto items = resolve_selection(state, ids);
  ASSERT_TRUE(items.has_value());
  ASSERT_EQ(items->size(), all.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const CatalogItem& expected = all[all.size() - 1 - i];
    // "/h/7" is stored twice: in c1 with 7 bytes (7 % 3 is 1) and in c9 with 99 bytes, and either
    // answer is accepted.
    if (expected.path == std::filesystem::path("/h/7")) {
      EXPECT_TRUE((*items)[i].bytes == 7 || (*items)[i].bytes == 99);
    } else {
      EXPECT_EQ((*items)[i], expected);
    }
  }
  // i stops at 2999, so "/h/3000" was never stored; it is the only missing id, so the error must
  // name it.
  ids.push_back(item_id_for("/h/3000"));
  EXPECT_EQ(resolve_selection(state, ids).error().message(), "item not found: " + ids.back());
}

TEST(SelectionHelpers, DropUnclearableItemsKeepsTheOrderOfTheRest) {
  CatalogItem daemon = action_item("docker_unused", Tier::optional, "docker:daemon_down", "d",
                                   LogicalKind::cli_action, 0, std::nullopt, std::nullopt);
  const std::vector<CatalogItem> items = {
      stored_item("user_logs", "/h/1", 1), stored_item("trash", "/h/.Trash/a", 1), daemon,
      stored_item("user_caches", "/h/2", 1), stored_item("trash", "/h/.Trash/b", 1)};
  // The test expects both trash items and the docker:daemon_down action to be dropped, leaving
  // items 0 and 3 in their first order.
  const auto kept = drop_unclearable_items(items);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], items[0]);
  EXPECT_EQ(kept[1], items[3]);
}

TEST(SelectionHelpers, RetainPathsDropsBlankTextsOnly) {
  const std::vector<std::string> texts = {"", " /a ", "\t\n", "\u3000", "/b", "\u00a0 x"};
  EXPECT_EQ(retain_paths(texts), (std::vector<std::string>{" /a ", "/b", "\u00a0 x"}));
}

TEST(SelectionHelpers, PositionAndNewestTime) {
  std::vector<CatalogItem> items = {stored_item("c", "/1", 1), stored_item("c", "/2", 1),
                                    stored_item("c", "/2", 1)};
  // items[1] and items[2] share a path, and the position expected for that id is 1, the first
  // match.
  EXPECT_EQ(find_item_position(items, items[1].id), 1u);
  EXPECT_EQ(find_item_position(items, "absent"), std::nullopt);
  // No item has an mtime yet, so there is no newest time.
  EXPECT_EQ(max_item_mtime(items), std::nullopt);
  items[0].mtime_ms = 5;
  items[2].mtime_ms = UINT64_MAX;
  // UINT64_MAX is taken as a real time, with no wrap or overflow.
  EXPECT_EQ(max_item_mtime(items), UINT64_MAX);
}

TEST(SelectionHelpers, ZeroSizedEntriesGiveNoSubItem) {
  const CatalogItem parent = stored_item("user_caches", "/h/c", 10);
  PathSize empty;
  PathSize one;
  one.bytes = 0;
  one.file_count = 1;
  // A default PathSize gives no sub-item, while one file of zero bytes still does.
  EXPECT_FALSE(child_item_from_entry("/h/c/empty", empty, parent));
  const auto zero_length = child_item_from_entry("/h/c/zero-length", one, parent);
  ASSERT_TRUE(zero_length);
  EXPECT_EQ(zero_length->display_name, "zero-length");
  EXPECT_EQ(zero_length->mtime_ms, std::nullopt);
  // No last component: the whole path.
  EXPECT_EQ(child_item_from_entry("/", one, parent)->display_name, "/");
}

}  // namespace
}  // namespace bw
