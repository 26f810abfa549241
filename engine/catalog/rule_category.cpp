#include "catalog/rule_category.hpp"

#include <utility>

#include "catalog/scan_helpers.hpp"

namespace bw {

RuleCategory::RuleCategory(std::string_view id, std::string_view display_name,
                           std::string_view rebuild_hint, PathRule candidate_paths, Tier tier,
                           bool selected_by_default)
    : id_(id),
      display_name_(display_name),
      rebuild_hint_(rebuild_hint),
      candidate_paths_(std::move(candidate_paths)),
      tier_(tier),
      selected_by_default_(selected_by_default) {}

RuleCategory::RuleCategory(std::string_view id, PathRule candidate_paths)
    : RuleCategory(category_row(id).id, category_row(id).display_name,
                   category_row(id).rebuild_hint, std::move(candidate_paths), category_row(id).tier,
                   category_row(id).selected_by_default) {}

bool RuleCategory::is_available() const { return !candidate_paths_().empty(); }

std::vector<CatalogItem> RuleCategory::find_items() { return scan_rule_category(*this); }

std::vector<CatalogItem> scan_rule_category(const RuleCategory& category) {
  constexpr std::uint64_t kDuLimitSecs = 20;
  std::vector<CatalogItem> items;
  for (const auto& path : category.candidate_paths()) {
    for (CatalogItem& item : scan_single_path(category.id(), path, category.selected_by_default(),
                                              category.rebuild_hint(), kDuLimitSecs)) {
      item.tier = category.tier();
      items.push_back(std::move(item));
    }
  }
  return items;
}

}  // namespace bw
