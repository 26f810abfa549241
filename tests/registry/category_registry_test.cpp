/*
 * Checks that the category registry builds one category per table row, in row order, with each
 * row's fields. It also checks that lookup by id matches exact strings only.
 */
#include "registry/category_registry.hpp"

#include <gtest/gtest.h>

#include <string>

#include "catalog/rule_category.hpp"
#include "registry/category_table.hpp"

namespace bw {
namespace {

TEST(CategoryRegistry, BuildsTheTwentyEightCategoriesInTableOrder) {
  const std::vector<CategoryPtr> registry = build_category_registry();
  const auto table = category_table();
  ASSERT_EQ(registry.size(), table.size());

  std::vector<std::size_t> selected_rows, measure_only_rows;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const CleanupCategory& category = *registry[i];
    const CategoryRow& row = table[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(category.id(), row.id);
    EXPECT_EQ(category.display_name(), row.display_name);
    EXPECT_EQ(category.tier(), row.tier);
    EXPECT_EQ(category.rebuild_hint(), std::string(row.rebuild_hint));
    EXPECT_EQ(category.time_budget_secs(), row.time_budget_secs);
    EXPECT_FALSE(category.was_partial());
    const bool is_rule = dynamic_cast<const RuleCategory*>(&category) != nullptr;
    // Indices 8 to 17 (rows 9 to 18) must be RuleCategory objects, and every other row must be
    // some other CleanupCategory.
    EXPECT_EQ(is_rule, i >= 8 && i <= 17);
    // Rows are recorded 1-based so the expected lists read as table row numbers. Row 8, trash at
    // index 7, is the only measure-only row and is not selected by default.
    if (category.selected_by_default()) selected_rows.push_back(i + 1);
    if (category.measure_only()) measure_only_rows.push_back(i + 1);
  }
  EXPECT_EQ(selected_rows,
            (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 16, 17, 18}));
  EXPECT_EQ(measure_only_rows, std::vector<std::size_t>{8});
  EXPECT_EQ(registry[7]->id(), "trash");
}

TEST(CategoryRegistry, FindCategoryMatchesExactIdsOnly) {
  const CategoryPtr npm = find_category("pkg_npm");
  ASSERT_NE(npm, nullptr);
  EXPECT_EQ(npm->id(), "pkg_npm");
  EXPECT_EQ(find_category("app_leftovers")->display_name(), "Application Support Files");
  // Upper case, a trailing space and the empty id all miss, so lookup does no case folding or
  // trimming.
  for (const char* id : {"PKG_NPM", "", "pkg_npm ", "unknown"}) {
    EXPECT_EQ(find_category(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace bw
