#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "catalog/table_category.hpp"

namespace bw {

// A package cache described by nothing but a path rule: each folder the rule finds is one item.
class RuleCategory final : public TableCategory {
 public:
  using PathRule = std::function<std::vector<std::filesystem::path>()>;

  RuleCategory(const CategoryRow& row, PathRule candidate_paths);

  bool is_available() const override;
  std::vector<CatalogItem> find_items() override;

  std::vector<std::filesystem::path> candidate_paths() const { return candidate_paths_(); }

 private:
  PathRule candidate_paths_;
};

// The factory of a rule category, for the category table.
template <std::vector<std::filesystem::path> (*Rule)()>
CategoryPtr make_rule_category(const CategoryRow& row) {
  return std::make_unique<RuleCategory>(row, Rule);
}

// Each candidate folder measured with du under 20 seconds, items in rule order, tier the
// category's.
std::vector<CatalogItem> scan_rule_category(const RuleCategory& category);

}  // namespace bw
