/*
 * Lists the children of ~/Library/Developer/Xcode/DerivedData as catalog items, one for each
 * child, sized by a child-tree scan within its own time budget and kept only when found_bytes
 * accepts the size; the factory at the end builds the category from its table row.
 */
#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "catalog/table_category.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

std::filesystem::path derived_data_dir() {
  return home_dir() / "Library/Developer/Xcode/DerivedData";
}

// Each project's derived data is its own item.
class XcodeDerivedCategory final : public TableCategory {
 public:
  explicit XcodeDerivedCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return path_exists(derived_data_dir()); }
  std::vector<CatalogItem> find_items() override {
    const std::optional<std::filesystem::path> real =
        offered_place(derived_data_dir(), PlaceKind::folder);
    // Nothing is offered when the trust check rejects the folder or measurable refuses its real
    // path; the scan and the item paths then use the resolved place, not the home-relative one.
    if (!real || !measurable(*real)) return {};
    const std::filesystem::path& folder = *real;
    std::vector<CatalogItem> items;
    for (const ChildEntry& child : scan_child_tree(folder, kDerivedDataBudgetSecs).children) {
      if (!found_bytes(child.size)) continue;
      items.push_back(measured_item(id(), tier(), folder / child.name, child.size, rebuild_hint()));
    }
    return items;
  }
};

}  // namespace

CategoryPtr make_xcode_derived_category(const CategoryRow& row) {
  return std::make_unique<XcodeDerivedCategory>(row);
}

}  // namespace bw
