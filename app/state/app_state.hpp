#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "catalog/cleanup_category.hpp"
#include "catalog/object_place.hpp"
#include "jobs/job_registry.hpp"
#include "settings/settings.hpp"
#include "sizing/path_size.hpp"
#include "state/named_lock.hpp"
#include "token/confirm_store.hpp"

namespace bw {

// Category id to the items of that category's last scan, in the order the scan gave them.
// Ordered by id, so the order in which lists are searched is fixed.
using Catalog = std::map<std::string, std::vector<CatalogItem>, std::less<>>;

// One child of an opened folder, measured and pinned, that becomes a sub-item once a page of the
// listing holds it: a folder of hundreds of thousands of entries shows its first page without
// waiting for every sub-item to be made.
struct ListedChild {
  std::string path;
  PathSize size;
  std::optional<ObjectPlace> place;
};

// What the last opening of a folder item found, in listing order: every page of it is cut from
// the same listing, never from the folder listed again. Never changed once stored.
struct OpenedListing {
  CatalogItem parent;  // the item opened, as it was
  std::vector<ListedChild> children;
};

// The sub-items of the folders the user opened, and those folders' listings.
struct PreviewCatalog {
  std::unordered_map<std::string, CatalogItem> items;  // sub-item id to the sub-item
  std::unordered_map<std::string, std::shared_ptr<const OpenedListing>> listings;  // by item id

  void clear();
  // Forgets the sub-items and the listings of one category.
  void drop_category(std::string_view category_id);
};

inline constexpr std::string_view kCatalogLock = "catalog lock";
inline constexpr std::string_view kPreviewCatalogLock = "preview catalog lock";
inline constexpr std::string_view kSettingsLock = "settings lock";
// The wording of the settings lock in the settings commands, the notification permission
// request and the start-up reminder check.
inline constexpr std::string_view kSettingsCopyLock = "settings";

// The one shared state of the native side, created once at start-up and shared by reference
// counting. Locks, when more than one is held, are taken in this order and no other:
// "catalog lock", "preview catalog lock", "settings lock", "confirm store lock", "job lock".
// The job registry and the confirm store guard themselves with the last two.
struct AppState {
  // Fresh category objects in catalog order, for every scan, preview and clean.
  using CategorySource = std::function<std::vector<CategoryPtr>()>;

  // Where the categories and the confirm store's time come from; tests give their own.
  struct Sources {
    CategorySource categories;
    ConfirmStore::Clock clock;
  };

  // The real categories and the system clock.
  explicit AppState(Settings settings);
  AppState(Settings settings, Sources sources);

  // The category of `id` from a fresh build; nullptr when none has it.
  CategoryPtr find_category(std::string_view id) const;

  const CategorySource build_categories;
  std::shared_ptr<JobRegistry> jobs;
  ConfirmStore confirm_store;
  NamedLock<Catalog> catalog{kCatalogLock};
  NamedLock<PreviewCatalog> preview_catalog{kPreviewCatalogLock};
  NamedLock<Settings> current_settings;
};

}  // namespace bw
