#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "error/engine_error.hpp"
#include "sizing/path_size.hpp"
#include "state/app_state.hpp"

namespace bw {

// The Trash's category: measured, never cleaned as part of a selection.
inline constexpr std::string_view kTrashCategoryId = "trash";

inline constexpr std::string_view kExcludedOverlapMessage =
    "This selection overlaps an excluded folder. Scan again before cleaning.";

// Copies of the requested items in request order, looked up in the catalog first and then in
// the preview catalog; `ItemNotFound` with the first id in neither. A selection is a set: an id
// asked twice (an item two categories list, ticked in both) gives one copy, at its first place.
// Holds both catalog locks for the whole resolution.
std::expected<std::vector<CatalogItem>, EngineError> resolve_selection(
    AppState& state, std::span<const std::string> item_ids);

// The exact path the page shows as `shown_path` for item `item_id` (catalog first, then the
// preview catalog): the item's own path or one its support files list, whose text (invalid
// UTF-8 replaced) is `shown_path`. The page only has that text, and two names that differ in
// bytes that are not UTF-8 read the same. None when no item or no path of it matches.
std::optional<std::filesystem::path> item_path_shown_as(AppState& state, std::string_view item_id,
                                                        std::string_view shown_path);

// The items without Trash items and the container pseudo-item, order kept.
std::vector<CatalogItem> drop_unclearable_items(std::vector<CatalogItem> items);

// Fails with the overlap message when any item overlaps an excluded folder.
std::expected<void, EngineError> check_excluded_overlap(std::span<const CatalogItem> items,
                                                        std::span<const std::string> excluded);

// True when one of the item's paths and an excluded folder contain one another, after both are
// resolved to their real paths (unchanged when they cannot be), compared component by
// component. An "app_leftovers:" item is tested with each of its listed paths.
bool overlaps_excluded(const CatalogItem& item, std::span<const std::string> excluded);

// The texts that are not blank (Unicode white space only), order kept, copied unchanged.
std::vector<std::string> retain_paths(std::span<const std::string> texts);

std::optional<std::size_t> find_item_position(std::span<const CatalogItem> items,
                                              std::string_view id);

std::optional<std::uint64_t> max_item_mtime(std::span<const CatalogItem> items);

// One folder entry as a sub-item of `parent`; none when it holds 0 bytes and 0 files.
std::optional<CatalogItem> child_item_from_entry(std::filesystem::path path, const PathSize& size,
                                                 const CatalogItem& parent);

}  // namespace bw
