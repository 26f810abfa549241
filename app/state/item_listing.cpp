#include "state/item_listing.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "policy/path_lexical.hpp"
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

// Judges the children where they really are, as scanned items are: a folder reached through a
// link higher up must not offer what lies in a protected place. The listing judged each child
// by its path as written and never offers a link, so what is left is its folder's real path
// and its name.
class RealPlaceTest {
 public:
  RealPlaceTest(const std::filesystem::path& folder, const std::filesystem::path& real_folder)
      : policy_(process_policy()),
        real_folder_(normalize_path_text(real_folder.native())),
        differs_(real_folder_ != normalize_path_text(folder.native())),
        trail_(differs_ ? policy_.verdict_normal(real_folder_).trail : 0) {}

  bool is_protected(std::string_view name) const {
    return differs_ && policy_.entry_verdict(real_folder_, name, trail_).is_protected;
  }

 private:
  const ProtectedPolicy& policy_;
  std::string real_folder_;
  bool differs_;
  ProtectedTrail trail_;
};

// The children of a folder item that give sub-items, each pinned inside the folder the scan
// recorded: listed and looked at through that folder's descriptor, never again by path.
std::expected<std::vector<ListedChild>, EngineError> folder_children(const CatalogItem& item) {
  const auto held = hold_recorded_place(*item.path, item.place);
  if (!held) {
    if (held.error() == PlaceMiss::gone) return std::vector<ListedChild>{};
    return place_failure(held.error());
  }
  const auto folder = open_held_folder(*held);
  if (!folder) {
    // A file has no children.
    if (folder.error() == ENOTDIR || place_miss_of(folder.error()) == PlaceMiss::gone) {
      return std::vector<ListedChild>{};
    }
    return place_failure(place_miss_of(folder.error()));
  }
  struct stat folder_st {};
  if (::fstat(folder->get(), &folder_st) != 0) return place_failure(place_miss_of(errno));
  const ChildSizes listing = scan_child_tree_at(folder->get(), *item.path, kChildListingBudgetSecs);
  if (listing.permission_denied || listing.incomplete) return unreadable_children();
  const auto real_folder = real_path_of_folder(*item.path, folder->get());
  if (!real_folder) return place_failure(real_folder.error());
  const RealPlaceTest real_place(*item.path, *real_folder);
  std::string prefix = without_trailing_slashes(item.path->native());
  if (prefix.back() != '/') prefix.push_back('/');
  std::vector<ListedChild> children;
  children.reserve(listing.children.size());
  for (const ChildEntry& child : listing.children) {
    // An entry of 0 bytes and 0 files gives no sub-item, nor does one the listing could not
    // look at.
    if (child.size.bytes == 0 && child.size.file_count == 0) continue;
    if (child.look.type == 0 || real_place.is_protected(child.name)) continue;
    children.push_back({prefix + child.name, child.size, object_place_in(folder_st, child.look)});
  }
  // The walks of its child folders went by path: the folder must still be the recorded one
  // once they are done.
  if (auto after = recheck_recorded_place(*item.path, item.place); !after) {
    return place_failure(after.error());
  }
  return children;
}

// An application's leftovers item opens to the support paths its scan counted.
std::expected<std::vector<ListedChild>, EngineError> support_children(const CatalogItem& item) {
  const auto measured = measure_support_paths(item, std::chrono::seconds(kChildListingBudgetSecs));
  if (!measured) return place_failure(measured.error());
  std::vector<ListedChild> children;
  for (const MeasuredSupportPath& support : *measured) {
    if (support.size.permission_denied || support.size.incomplete) return unreadable_children();
    if (support.size.bytes == 0 && support.size.file_count == 0) continue;
    children.push_back({support.path.native(), support.size, support.place});
  }
  return children;
}

// A page of a listing, as sub-items; made without any lock, so that pages of one listing are
// made side by side.
ItemPage page_of(const OpenedListing& listing, std::uint64_t limit, std::uint64_t offset) {
  const std::size_t size = listing.children.size();
  const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(offset, size));
  const auto end = first + static_cast<std::size_t>(std::min<std::uint64_t>(limit, size - first));
  ItemPage page;
  page.total = size;
  page.items.reserve(end - first);
  for (std::size_t i = first; i < end; ++i) {
    const ListedChild& child = listing.children[i];
    auto item =
        child_item_from_entry(std::filesystem::path(child.path), child.size, listing.parent);
    if (!item) continue;
    item->place = child.place;
    page.items.push_back(std::move(*item));
  }
  return page;
}

void store_sub_items(PreviewCatalog& preview, const std::vector<CatalogItem>& items) {
  for (const CatalogItem& item : items) preview.items.insert_or_assign(item.id, item);
}

// A later page of the listing stored for `item_id`, its sub-items stored in the preview
// catalog (replacing those of the same ids) unless a scan has dropped the listing meanwhile.
// No listing stored (never opened, or dropped) gives an empty page.
ItemPage later_page(AppState& state, const std::string& item_id, std::uint64_t limit,
                    std::uint64_t offset) {
  std::shared_ptr<const OpenedListing> listing;
  {
    auto preview = state.preview_catalog.lock();
    const auto found = preview->listings.find(item_id);
    if (found == preview->listings.end()) return ItemPage{};
    listing = found->second;
  }
  ItemPage page = page_of(*listing, limit, offset);
  auto preview = state.preview_catalog.lock();
  const auto still = preview->listings.find(item_id);
  if (still == preview->listings.end() || still->second != listing) return ItemPage{};
  store_sub_items(*preview, page.items);
  return page;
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
  if (const auto found = preview->items.find(std::string(item_id)); found != preview->items.end()) {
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

std::expected<ItemPage, EngineError> list_item_children(AppState& state, std::string_view item_id,
                                                        std::uint64_t limit, std::uint64_t offset) {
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
  if (offset > 0) return later_page(state, item->id, limit, offset);

  auto children = is_app_leftovers(*item) ? support_children(*item) : folder_children(*item);
  if (!children) return std::unexpected(std::move(children.error()));
  auto listing = std::make_shared<const OpenedListing>(OpenedListing{*item, std::move(*children)});
  ItemPage page = page_of(*listing, limit, 0);
  auto preview = state.preview_catalog.lock();
  if (listing->children.empty()) {
    preview->listings.erase(item->id);
  } else {
    preview->listings.insert_or_assign(item->id, std::move(listing));
  }
  store_sub_items(*preview, page.items);
  return page;
}

}  // namespace bw
