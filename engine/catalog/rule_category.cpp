/*
 * Builds a category from a table row and a path rule, and turns each path the rule gives into at
 * most one measured item through scan_single_path, stamped with the category's own tier.
 */
#include "catalog/rule_category.hpp"

#include <utility>

#include "catalog/scan_helpers.hpp"

namespace bw {

RuleCategory::RuleCategory(const CategoryRow& row, PathRule candidate_paths)
    : TableCategory(row), candidate_paths_(std::move(candidate_paths)) {}

// The rule runs anew on every call, so availability and the scan's paths each reflect what the
// rule finds at that moment.
bool RuleCategory::is_available() const { return !candidate_paths_().empty(); }

std::vector<CatalogItem> RuleCategory::find_items() { return scan_rule_category(*this); }

std::vector<CatalogItem> scan_rule_category(const RuleCategory& category) {
  constexpr std::uint64_t kDuLimitSecs = 20;
  std::vector<CatalogItem> items;
  for (const auto& path : category.candidate_paths()) {
    for (CatalogItem& item : scan_single_path(category.id(), path, category.selected_by_default(),
                                              category.rebuild_hint(), kDuLimitSecs)) {
      // scan_single_path always gives tier safe; this replaces it with the tier from the
      // category's row.
      item.tier = category.tier();
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace bw
