/*
 * Checks that the registry builds one category object per table row, in table order, and that
 * lookup by id is exact. The first test walks the registry and the table side by side with one
 * index, compares each object's constants to its row, and collects the ids of rule-based,
 * default-selected and measure-only categories into lists checked against fixed expectations. The
 * second test fetches categories by id and expects null for any near miss.
 */
#include "registry/category_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "catalog/rule_category.hpp"
#include "registry/category_table.hpp"

namespace bw {
namespace {

TEST(CategoryRegistry, BuildsEveryCategoryInTableOrder) {
  const std::vector<CategoryPtr> registry = build_category_registry();
  const auto table = category_table();
  // ASSERT rather than EXPECT, since the loop below indexes both with the same i and would read
  // past the shorter one.
  ASSERT_EQ(registry.size(), table.size());

  std::vector<std::string_view> rule_ids, selected_ids, measure_only_ids;
  for (std::size_t i = 0; i < registry.size(); ++i) {
    const CleanupCategory& category = *registry[i];
    const CategoryRow& row = table[i];
    // Tags each failure inside this iteration with the row's id.
    SCOPED_TRACE(row.id);
    EXPECT_EQ(category.id(), row.id);
    EXPECT_EQ(category.display_name(), row.display_name);
    EXPECT_EQ(category.tier(), row.tier);
    EXPECT_EQ(category.rebuild_hint(), std::string(row.rebuild_hint));
    EXPECT_EQ(category.time_budget_secs(), row.time_budget_secs);
    // A newly built category reports not partial before any scan.
    EXPECT_FALSE(category.was_partial());
    // The dynamic_cast picks out categories built as RuleCategory, so this list fixes exactly
    // which ten rows become rule-based.
    if (dynamic_cast<const RuleCategory*>(&category) != nullptr) rule_ids.push_back(row.id);
    if (category.selected_by_default()) selected_ids.push_back(row.id);
    if (category.measure_only()) measure_only_ids.push_back(row.id);
  }
  using Ids = std::vector<std::string_view>;
  EXPECT_EQ(rule_ids,
            (Ids{"pkg_yarn", "pkg_bun", "deno_cache", "cargo_cache", "go_cache", "maven_cache",
                 "ivy_cache", "composer_cache", "nuget_cache", "swiftpm_cache"}));
  EXPECT_EQ(selected_ids,
            (Ids{"user_caches", "user_logs", "pkg_npm", "pkg_pnpm", "pkg_pip", "pkg_uv", "pkg_brew",
                 "pkg_yarn", "pkg_bun", "deno_cache", "cargo_cache", "go_cache", "composer_cache",
                 "nuget_cache", "swiftpm_cache"}));
  EXPECT_EQ(measure_only_ids, Ids{"trash"});
}

TEST(CategoryRegistry, FindCategoryMatchesExactIdsOnly) {
  const CategoryPtr npm = find_category("pkg_npm");
  ASSERT_NE(npm, nullptr);
  EXPECT_EQ(npm->id(), "pkg_npm");
  EXPECT_EQ(find_category("app_leftovers")->display_name(), "Application Support Files");
  // Case, a trailing space, the empty id and an unknown id must all miss; the id is streamed into
  // the failure message.
  for (const char* id : {"PKG_NPM", "", "pkg_npm ", "unknown"}) {
    EXPECT_EQ(find_category(id), nullptr) << id;
  }
}

}  // namespace
}  // namespace bw
