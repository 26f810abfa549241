#pragma once

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "error/engine_error.hpp"
#include "state/app_state.hpp"

namespace bw {

// Items of one listing with the count before paging.
struct ItemPage {
  std::vector<CatalogItem> items;
  std::uint64_t total = 0;
};

inline constexpr std::uint64_t kChildListingBudgetSecs = 45;

// One page of a category's items: catalog order, except "large_files", largest first (stable).
// A category without an entry gives an empty page.
ItemPage list_category_items(AppState& state, std::string_view category_id, std::uint64_t limit,
                             std::uint64_t offset);

// Opens a folder item (from the catalog or the preview catalog): sizes its children, stores
// them as sub-items in the preview catalog and returns them in listing order.
std::expected<ItemPage, EngineError> list_item_children(AppState& state, std::string_view item_id);

}  // namespace bw
