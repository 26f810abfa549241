#pragma once

#include <cstdint>
#include <string_view>

#include "catalog/cleanup_category.hpp"

namespace bw {

struct CategoryRow;
using CategoryFactory = CategoryPtr (*)(const CategoryRow& row);

// The constant description of one category and the factory that builds it from this row.
struct CategoryRow {
  std::string_view id;
  std::string_view display_name;
  Tier tier;
  bool selected_by_default;
  std::uint64_t time_budget_secs;
  std::string_view rebuild_hint;
  bool measure_only;
  CategoryFactory make;
};

// A category whose constant operations come from its row; subclasses give the work. The row
// must outlive the category (the rows of the category table live for the whole program).
class TableCategory : public CleanupCategory {
 public:
  explicit TableCategory(const CategoryRow& row) : row_(row) {}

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
