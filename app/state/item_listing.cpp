#include "state/item_listing.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"
#include "state/recorded_place.hpp"
#include "state/selection.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::string_view kLargeFilesCategory = "large_files";
constexpr std::string_view kNotBrowsableMessage =
    "This logical item does not contain browsable files.";
constexpr std::string_view kUnreadableChildrenMessage =
    "Some sub-items could not be read. No selection was changed.";

std::unexpected<EngineError> unreadable_children() {
  return std::unexpected(EngineError::other(std::string(kUnreadableChildrenMessage)));
}

// A listing that cannot go on: the folder is not the scanned one, or could not be looked at.
std::unexpected<EngineError> place_failure(PlaceMiss miss) {
  if (miss == PlaceMiss::unreadable) return unreadable_children();
  return std::unexpected(EngineError::other(std::string(kChangedSinceScan)));
}

// The real path (every link resolved) of the folder item at `path`, resolved once and known to
// be the folder held open as `folder_fd`: its children's real paths are then this and their
// names.
std::expected<std::filesystem::path, PlaceMiss> real_path_of_folder(
    const std::filesystem::path& path, int folder_fd) {
  const std::optional<std::filesystem::path> real = real_path(path);
  struct stat held {};
  struct stat resolved {};
  if (::fstat(folder_fd, &held) != 0) return std::unexpected(place_miss_of(errno));
  if (!real || ::stat(real->c_str(), &resolved) != 0) return std::unexpected(PlaceMiss::changed);
  if (held.st_dev != resolved.st_dev || held.st_ino != resolved.st_ino) {
    return std::unexpected(PlaceMiss::changed);
  }
  return *real;
}

// Judged where the child really is, as scanned items are: a folder reached through a link
// higher up must not offer what lies in a protected place. A child that is itself no link
// (as `place`, looked up in the held folder, shows) lies in the folder's real path.
bool is_protected_child(const std::filesystem::path& child,
                        const std::filesystem::path& real_folder, const ObjectPlace& place) {
  if (place.type == S_IFLNK) return is_protected_resolved(child);
  if (is_protected_checked(child)) return true;
  return real_folder != child.parent_path() && is_protected_checked(real_folder / child.filename());
}

// The children of a folder item, each pinned inside the folder the scan recorded: looked up
// through that folder's descriptor, never again by path.
std::expected<std::vector<CatalogItem>, EngineError> folder_children(const CatalogItem& item) {
  const auto held = hold_recorded_place(*item.path, item.place);
  if (!held) {
    if (held.error() == PlaceMiss::gone) return std::vector<CatalogItem>{};
    return place_failure(held.error());
  }
  const auto folder = open_held_folder(*held);
  if (!folder) {
    // A file has no children.
    if (folder.error() == ENOTDIR || place_miss_of(folder.error()) == PlaceMiss::gone) {
      return std::vector<CatalogItem>{};
    }
    return place_failure(place_miss_of(folder.error()));
  }
  ChildSizes listing = scan_child_tree(*item.path, kChildListingBudgetSecs);
  if (listing.permission_denied || listing.incomplete) return unreadable_children();
  const auto real_folder = real_path_of_folder(*item.path, folder->get());
  if (!real_folder) return place_failure(real_folder.error());
  // Filtered in place: a listing of a huge folder is held once.
  std::vector<CatalogItem> children = child_items_from_entries(std::move(listing.children), item);
  for (CatalogItem& child : children) {
    child.place = object_place_at(folder->get(), child.path->filename().c_str());
  }
  std::erase_if(children, [&](const CatalogItem& child) {
    return !child.place || is_protected_child(*child.path, *real_folder, *child.place);
  });
  // Listed by path: the folder must still be the recorded one once the walk is done.
  if (auto after = recheck_recorded_place(*item.path, item.place); !after) {
    return place_failure(after.error());
  }
  return children;
}

// An application's leftovers item opens to the support paths its scan counted.
std::expected<std::vector<CatalogItem>, EngineError> support_children(const CatalogItem& item) {
  const auto measured = measure_support_paths(item, std::chrono::seconds(kChildListingBudgetSecs));
  if (!measured) return place_failure(measured.error());
  std::vector<CatalogItem> children;
  for (const MeasuredSupportPath& support : *measured) {
    if (support.size.permission_denied || support.size.incomplete) return unreadable_children();
    auto child = child_item_from_entry({support.path, support.size}, item);
    if (!child) continue;
    child->place = support.place;
    children.push_back(std::move(*child));
  }
  return children;
}

}  // namespace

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

std::expected<CatalogItem, EngineError> find_stored_item(AppState& state,
                                                         std::string_view item_id) {
  std::optional<CatalogItem> item = find_in_catalog(state, item_id);
  if (!item) item = find_in_preview(state, item_id);
  if (!item) return std::unexpected(EngineError::item_not_found(std::string(item_id)));
  return std::move(*item);
}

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
  auto item = find_stored_item(state, item_id);
  if (!item) return std::unexpected(std::move(item.error()));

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

  auto children = is_app_leftovers(*item) ? support_children(*item) : folder_children(*item);
  if (!children) return std::unexpected(std::move(children.error()));
  {
    auto preview = state.preview_catalog.lock();
    for (const auto& child : *children) preview->insert_or_assign(child.id, child);
  }
  ItemPage page;
  page.total = children->size();
  page.items = std::move(*children);
  return page;
}

}  // namespace bw
