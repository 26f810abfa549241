/*
 * scan wraps each category's find_items and drops any item whose path is protected once links are
 * resolved; subclasses may override withheld.
 */
#include "catalog/cleanup_category.hpp"

#include "policy/protected_paths.hpp"

namespace bw {

std::vector<CatalogItem> CleanupCategory::scan() {
  std::vector<CatalogItem> items = find_items();
  std::erase_if(items,
                [this](const CatalogItem& item) { return item.path && withheld(*item.path); });
  return items;
}

bool CleanupCategory::withheld(const std::filesystem::path& path) const {
  return is_protected_resolved(path);
}

}  // namespace bw
