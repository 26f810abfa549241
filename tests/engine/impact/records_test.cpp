/*
 * Checks the helpers behind category totals and history lists. stats_category_slot makes one slot
 * per id with its first name and zero bytes, and returns a reference to add to.
 * collect_category_breakdown lists the slots. sort_categories_by_freed sorts largest first, stable
 * on ties, and take_history_entries keeps a leading prefix.
 */
#include "impact/records.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace bw {
namespace {

TEST(CategoryTotals, ASlotIsCreatedOnceWithTheFirstNameAndZeroBytes) {
  CategoryTotals totals;
  HistoryCategory& first = stats_category_slot(totals, "npm", "npm cache");
  EXPECT_EQ(first, (HistoryCategory{"npm", "npm cache", 0}));
  first.freed_bytes = 10;
  HistoryCategory& again = stats_category_slot(totals, "npm", "other name");
  // The same address shows the second lookup returned the existing slot, not a new one.
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again, (HistoryCategory{"npm", "npm cache", 10}));
  stats_category_slot(totals, "brew", "").freed_bytes = 5;

  std::vector<HistoryCategory> list = collect_category_breakdown(std::move(totals));
  // The list is sorted by id because the test does not rely on the order collect returns.
  std::sort(list.begin(), list.end(),
            [](const auto& a, const auto& b) { return a.category_id < b.category_id; });
  EXPECT_EQ(list, (std::vector<HistoryCategory>{{"brew", "", 5}, {"npm", "npm cache", 10}}));
}

TEST(SortCategoriesByFreed, LargestFirstAndEqualValuesKeepTheirOrder) {
  const std::vector<HistoryCategory> sorted = sort_categories_by_freed(
      {{"a", "", 5}, {"b", "", 9}, {"c", "", 5}, {"d", "", 0}, {"e", "", 9}, {"f", "", 5}});
  std::string order;
  for (const auto& category : sorted) order += category.category_id;
  // b and e (9 each) come first in input order, then a, c and f (5 each), then d (0).
  EXPECT_EQ(order, "beacfd");
}

TEST(TakeHistoryEntries, TheFirstNOrAllWhenFewer) {
  std::vector<HistoryEntry> entries(3);
  for (std::size_t i = 0; i < 3; ++i) entries[i].id = std::to_string(i);
  EXPECT_EQ(take_history_entries(entries, 2).size(), 2u);
  EXPECT_EQ(take_history_entries(entries, 2).back().id, "1");
  EXPECT_EQ(take_history_entries(entries, 3), entries);
  EXPECT_EQ(take_history_entries(entries, 99), entries);
  EXPECT_TRUE(take_history_entries(entries, 0).empty());
}

}  // namespace
}  // namespace bw
