/*
 * Builds category objects by calling each row's factory with that row, for every row in table
 * order or for the first row whose id matches.
 */
#include "registry/category_registry.hpp"

#include "registry/category_table.hpp"

namespace bw {

std::vector<CategoryPtr> build_category_registry() {
  std::vector<CategoryPtr> registry;
  registry.reserve(category_table().size());
  for (const CategoryRow& row : category_table()) registry.push_back(row.make(row));
  return registry;
}

CategoryPtr find_category(std::string_view id) {
  for (const CategoryRow& row : category_table()) {
    if (row.id == id) return row.make(row);
  }
  return nullptr;
}

CategoryPtr find_category_in(std::vector<CategoryPtr> categories, std::string_view id) {
  for (CategoryPtr& category : categories) {
    // The vector is owned by value here, so the match is moved out without a copy.
    if (category->id() == id) return std::move(category);
  }
  return nullptr;
}

}  // namespace bw
