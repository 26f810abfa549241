#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "catalog/category_table.hpp"

namespace bw {

// A package cache described by nothing but a path rule: each folder the rule finds is one item.
class RuleCategory final : public CleanupCategory {
 public:
  using PathRule = std::function<std::vector<std::filesystem::path>()>;

  RuleCategory(std::string_view id, std::string_view display_name, std::string_view rebuild_hint,
               PathRule candidate_paths, Tier tier, bool selected_by_default);
  // The constant fields from the category's table row.
  RuleCategory(std::string_view id, PathRule candidate_paths);

  std::string_view id() const override { return id_; }
  std::string_view display_name() const override { return display_name_; }
  Tier tier() const override { return tier_; }
  bool is_available() const override;
  bool measure_only() const override { return false; }
  bool selected_by_default() const override { return selected_by_default_; }
  std::optional<std::string> rebuild_hint() const override { return std::string(rebuild_hint_); }
  std::uint64_t time_budget_secs() const override { return 60; }
  bool was_partial() const override { return false; }
  std::vector<CatalogItem> find_items() override;

  std::vector<std::filesystem::path> candidate_paths() const { return candidate_paths_(); }

 private:
  std::string_view id_;
  std::string_view display_name_;
  std::string_view rebuild_hint_;
  PathRule candidate_paths_;
  Tier tier_;
  bool selected_by_default_;
};

// Each candidate folder measured with du under 20 seconds, items in rule order, tier the
// category's.
std::vector<CatalogItem> scan_rule_category(const RuleCategory& category);

}  // namespace bw
