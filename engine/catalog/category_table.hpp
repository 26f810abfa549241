#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "catalog/cleanup_category.hpp"

namespace bw {

// The constant description of one category, in catalog order.
struct CategoryRow {
  std::string_view id;
  std::string_view display_name;
  Tier tier;
  bool selected_by_default;
  std::uint64_t time_budget_secs;
  std::string_view rebuild_hint;
  bool measure_only;
};

std::span<const CategoryRow> category_table();

// The row of a known id. Category classes name their own row; an unknown id is a programming
// error and ends the process.
const CategoryRow& category_row(std::string_view id);

// A category whose constant operations come from its table row; subclasses give the work.
class TableCategory : public CleanupCategory {
 public:
  explicit TableCategory(std::string_view id) : row_(category_row(id)) {}

  std::string_view id() const override { return row_.id; }
  std::string_view display_name() const override { return row_.display_name; }
  Tier tier() const override { return row_.tier; }
  bool measure_only() const override { return row_.measure_only; }
  bool selected_by_default() const override { return row_.selected_by_default; }
  std::optional<std::string> rebuild_hint() const override {
    return std::string(row_.rebuild_hint);
  }
  std::uint64_t time_budget_secs() const override { return row_.time_budget_secs; }
  bool was_partial() const override { return false; }

 protected:
  const CategoryRow& row() const { return row_; }

 private:
  const CategoryRow& row_;
};

}  // namespace bw
