// One category run as a scan job runs it: the order of questions, the exclusion filter and the
// thread's partial flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "category_scan/category_scan.hpp"
#include "sizing/path_size.hpp"
#include "testing/fake_category.hpp"

namespace bw {
namespace {

using testing::FakeCategory;

CatalogItem item_at(const std::string& path) {
  CatalogItem item;
  item.id = path;
  item.category_id = "fake";
  item.path = path;
  return item;
}

TEST(RunCategoryScan, AsksInOrderAndDropsExcludedItems) {
  auto category = std::make_unique<FakeCategory>();
  category->hint = "hint";
  category->items = {item_at("/a"), item_at("/x/1"), item_at("/b"), item_at("/x/2")};
  const auto calls = category->calls;
  const CategoryScanOutcome out = run_category_scan(
      std::move(category), [](const CatalogItem& item) { return item.path->native()[1] == 'x'; });

  const std::vector<std::string> expected_calls = {
      "id",           "display_name", "tier", "measure_only", "selected_by_default",
      "rebuild_hint", "is_available", "scan", "was_partial"};
  EXPECT_EQ(*calls, expected_calls);
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.items[0].id, "/a");
  EXPECT_EQ(out.items[1].id, "/b");
  EXPECT_EQ(out.id, "fake");
  EXPECT_EQ(out.rebuild_hint, "hint");
  EXPECT_TRUE(out.available);
  EXPECT_FALSE(out.partial);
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
