#include "state/item_listing.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "state/selection.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::string_view kLargeFilesCategory = "large_files";
constexpr std::string_view kNotBrowsableMessage =
    "This logical item does not contain browsable files.";
constexpr std::string_view kUnreadableChildrenMessage =
    "Some sub-items could not be read. No selection was changed.";

std::optional<CatalogItem> find_in_catalog(AppState& state, std::string_view item_id) {
  auto catalog = state.catalog.lock();
  for (const auto& [category, items] : *catalog) {
    if (const auto position = find_item_position(items, item_id)) {
      return items[*position];
    }
  }
  return std::nullopt;
}

std::optional<CatalogItem> find_in_preview(AppState& state, std::string_view item_id) {
  auto preview = state.preview_catalog.lock();
  if (const auto found = preview->find(std::string(item_id)); found != preview->end()) {
    return found->second;
  }
  return std::nullopt;
}

}  // namespace

ItemPage list_category_items(AppState& state, std::string_view category_id, std::uint64_t limit,
                             std::uint64_t offset) {
  auto catalog = state.catalog.lock();
  const auto entry = catalog->find(category_id);
  if (entry == catalog->end()) return ItemPage{};
  const std::vector<CatalogItem>& items = entry->second;
  ItemPage page;
  page.total = items.size();
  const std::uint64_t first = std::min<std::uint64_t>(offset, items.size());
  const std::uint64_t count = std::min<std::uint64_t>(limit, items.size() - first);
  if (count == 0) return page;
  page.items.reserve(static_cast<std::size_t>(count));
  if (category_id == kLargeFilesCategory && items.size() >= 2) {
    // Sort positions, not copies, so only the page's items are copied; the stable sort keeps
    // equal sizes in catalog order, and the catalog itself is never re-sorted.
    std::vector<const CatalogItem*> order;
    order.reserve(items.size());
    for (const auto& item : items) order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const CatalogItem* a, const CatalogItem* b) {
      return a->bytes > b->bytes;
    });
    for (std::uint64_t i = first; i < first + count; ++i) {
      page.items.push_back(*order[static_cast<std::size_t>(i)]);
    }
  } else {
    for (std::uint64_t i = first; i < first + count; ++i) {
      page.items.push_back(items[static_cast<std::size_t>(i)]);
    }
  }
  return page;
}

std::expected<ItemPage, EngineError> list_item_children(AppState& state, std::string_view item_id) {
  std::optional<CatalogItem> item = find_in_catalog(state, item_id);
  if (!item) item = find_in_preview(state, item_id);
  if (!item) return std::unexpected(EngineError::item_not_found(std::string(item_id)));

  std::vector<std::string> excluded;
  {
    auto settings = state.current_settings.lock();
    excluded = settings->excluded_paths;
  }
  if (auto overlap = check_excluded_overlap(std::span(&*item, 1), excluded); !overlap) {
    return std::unexpected(std::move(overlap.error()));
  }
  if (!item->path) return std::unexpected(EngineError::other(std::string(kNotBrowsableMessage)));
  if (is_protected_checked(*item->path)) {
    return std::unexpected(EngineError::path_denied(path_text(*item->path)));
  }

  ChildSizes listing = scan_child_tree(*item->path, kChildListingBudgetSecs);
  if (listing.permission_denied || listing.incomplete) {
    return std::unexpected(EngineError::other(std::string(kUnreadableChildrenMessage)));
  }
  // Judged where they really are, as scanned items are: a folder reached through a link higher
  // up must not offer what lies in a protected place.
  std::erase_if(listing.children,
                [](const auto& entry) { return is_protected_resolved(entry.first); });
  std::vector<CatalogItem> children = child_items_from_entries(std::move(listing.children), *item);
  for (CatalogItem& child : children) record_places(child);
  {
    auto preview = state.preview_catalog.lock();
    for (const auto& child : children) preview->insert_or_assign(child.id, child);
  }
  ItemPage page;
  page.total = children.size();
  page.items = std::move(children);
  return page;
}

}  // namespace bw
