#pragma once

#include <cstdint>
#include <expected>
#include <optional>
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

// A copy of the first catalog item with this id, searching every category.
std::optional<CatalogItem> find_in_catalog(AppState& state, std::string_view item_id);

// A copy of the preview catalog's sub-item with this id.
std::optional<CatalogItem> find_in_preview(AppState& state, std::string_view item_id);

// The item with this id from the catalog, else from the preview catalog (the two locks are
// never held together); `ItemNotFound` when it is in neither.
std::expected<CatalogItem, EngineError> find_stored_item(AppState& state, std::string_view item_id);

inline constexpr std::uint64_t kWholeListing = UINT64_MAX;

// Opens a folder item (from the catalog or the preview catalog): sizes its children, keeps them
// as the item's listing and returns the first `limit` of them as sub-items, stored in the
// preview catalog, `total` counting them all. The folder must still be the one the scan
// recorded, and each child is pinned inside it. An application's leftovers item opens to its
// support paths, never to its bundle.
// A page past the first (`offset` above 0) lists nothing again: it is cut from the listing kept
// by the last opening, its sub-items stored as the first page's were, with `total` its length;
// with none kept the page is empty, `total` 0. The item is checked as for an opening either way.
std::expected<ItemPage, EngineError> list_item_children(AppState& state, std::string_view item_id,
                                                        std::uint64_t limit = kWholeListing,
                                                        std::uint64_t offset = 0);

}  // namespace bw
