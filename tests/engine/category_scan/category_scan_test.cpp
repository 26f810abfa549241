// One category run as a scan job runs it: the order of questions, the trust check of every
// item's place, the exclusion filter and the thread's partial flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "category_scan/category_scan.hpp"
#include "sizing/path_size.hpp"
#include "testing/fake_category.hpp"
#include "testing/fixture_files.hpp"
#include "testing/temp_home.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;
using testing::FakeCategory;

CatalogItem item_at(const fs::path& path) {
  CatalogItem item;
  item.id = path.string();
  item.category_id = "fake";
  item.path = path;
  return item;
}

TEST(RunCategoryScan, AsksInOrderAndDropsExcludedItems) {
  const testing::TempHome home;
  for (const char* rel : {"a/f", "x/1/f", "b/f", "x/2/f"}) testing::write_file(home / rel, "f");
  const std::string root = fs::canonical(home.path()).string();
  auto category = std::make_unique<FakeCategory>();
  category->hint = "hint";
  category->items = {item_at(root + "/a"), item_at(root + "/x/1"), item_at(root + "/b"),
                     item_at(root + "/x/2")};
  const auto calls = category->calls;
  const CategoryScanOutcome out = run_category_scan(
      std::move(category),
      [&](const CatalogItem& item) { return item.path->native().starts_with(root + "/x/"); });

  const std::vector<std::string> expected_calls = {
      "id",           "display_name", "tier", "measure_only", "selected_by_default",
      "rebuild_hint", "is_available", "scan", "was_partial"};
  EXPECT_EQ(*calls, expected_calls);
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].id, root + "/a");
  EXPECT_EQ(out.items[1].id, root + "/b");
  EXPECT_EQ(out.id, "fake");
  EXPECT_EQ(out.rebuild_hint, "hint");
  EXPECT_TRUE(out.available);
  EXPECT_FALSE(out.partial);
}

// Whichever way a category found a place, it is offered by its real path only when it passes the
// one trust check: a folder holding the home's protected places, or one that is gone, is not
// offered; "/.." is the folder it means.
TEST(RunCategoryScan, OffersOnlyTrustedPlacesByTheirRealPath) {
  const testing::TempHome home;
  const fs::path root = fs::canonical(home.path());
  testing::write_file(home / "Library/Caches/tool/sub/f", "f");
  testing::write_file(home / "Library/Mail/box", "m");
  auto category = std::make_unique<FakeCategory>();
  category->items = {item_at(home / "Library/Caches/tool/sub/.."), item_at(home / "Library"),
                     item_at(home / "gone")};
  CatalogItem command;
  command.id = "docker:prune";
  command.logical_kind = LogicalKind::docker_image;
  category->items.push_back(command);

  const CategoryScanOutcome out = run_category_scan(std::move(category));
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].path, root / "Library/Caches/tool");
  EXPECT_EQ(out.items[0].id, item_id_for(root / "Library/Caches/tool"));
  EXPECT_EQ(out.items[0].display_name, "tool");
  EXPECT_EQ(out.items[1].id, "docker:prune");
}

TEST(RunCategoryScan, UnavailableCategoryIsNotScanned) {
  auto category = std::make_unique<FakeCategory>();
  category->available = false;
  category->items = {item_at("/a")};
  const auto calls = category->calls;
  const CategoryScanOutcome out = run_category_scan(std::move(category));
  EXPECT_FALSE(out.available);
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(std::count(calls->begin(), calls->end(), "scan"), 0);
}

// Rows: flag left set before the run, flag set by the scan, was_partial; outcome partial.
TEST(RunCategoryScan, PartialFlagIsClearedBeforeAndReadAfter) {
  struct Case {
    bool stale_flag;
    bool scan_sets_flag;
    bool was_partial;
    bool partial;
  } cases[] = {
      {true, false, false, false},
      {false, true, false, true},
      {false, false, true, true},
      {true, true, false, true},
  };
  for (const Case& c : cases) {
    scan_partial_flag = c.stale_flag;
    auto category = std::make_unique<FakeCategory>();
    category->partial_value = c.was_partial;
    if (c.scan_sets_flag) category->on_scan = [] { scan_partial_flag = true; };
    const CategoryScanOutcome out = run_category_scan(std::move(category));
    EXPECT_EQ(out.partial, c.partial) << c.stale_flag << c.scan_sets_flag << c.was_partial;
    EXPECT_FALSE(scan_partial_flag);
  }
}

}  // namespace
}  // namespace bw
