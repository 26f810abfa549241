/*
 * Pins the category table's contents: row count, fixed positions, per-row rules, totals and a few
 * exact hints and time budgets. A second test builds a RuleCategory from one row and checks that
 * its constants come from that row while its rule is called again on each availability check and
 * scan.
 */
#include "registry/category_table.hpp"

#include <gtest/gtest.h>

#include "catalog/rule_category.hpp"

namespace bw {
namespace {

TEST(CategoryTable, HoldsTheTwentyEightRowsInCatalogOrder) {
  const auto table = category_table();
  ASSERT_EQ(table.size(), 28u);
  EXPECT_EQ(table.front().id, "user_caches");
  EXPECT_EQ(table[7].id, "trash");
  EXPECT_EQ(table[8].id, "pkg_yarn");
  EXPECT_EQ(table[17].id, "swiftpm_cache");
  EXPECT_EQ(table.back().id, "app_leftovers");
  int measure_only = 0, selected = 0;
  for (const auto& row : table) {
    // No row may be in the dangerous tier, and every row needs a hint.
    EXPECT_NE(row.tier, Tier::dangerous);
    EXPECT_FALSE(row.rebuild_hint.empty());
    // The bool fields add as 0 or 1, so these sums count matching rows.
    measure_only += row.measure_only;
    selected += row.selected_by_default;
  }
  EXPECT_EQ(measure_only, 1);
  EXPECT_EQ(selected, 15);
  // The hints are compared byte for byte, including the escaped bytes.
  EXPECT_EQ(category_row("docker_unused").rebuild_hint,
            "Unused images/containers/build cache only \xE2\x80\x94 never named volumes.");
  EXPECT_EQ(category_row("large_files").rebuild_hint,
            "Individual files \xE2\x89\xA5 threshold or older than N days. Review carefully.");
  EXPECT_EQ(category_row("large_files").time_budget_secs, 35u);
  EXPECT_EQ(category_row("android_extra_images").time_budget_secs, 40u);
}

TEST(RuleCategory, TakesItsConstantsFromTheRowAndAsksTheRuleEachTime) {
  int calls = 0;
  // This rule counts its calls and never finds a path.
  RuleCategory maven(category_row("maven_cache"), [&] {
    ++calls;
    return std::vector<std::filesystem::path>{};
  });
  EXPECT_EQ(maven.display_name(), "Maven Repository Cache");
  EXPECT_EQ(maven.tier(), Tier::rebuildable);
  EXPECT_FALSE(maven.selected_by_default());
  EXPECT_EQ(maven.time_budget_secs(), 60u);
  EXPECT_FALSE(maven.measure_only());
  EXPECT_FALSE(maven.is_available());
  EXPECT_TRUE(maven.scan().empty());
  // The four constant getters never call the rule, while is_available and scan each call it once,
  // so the count is 2.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace bw
