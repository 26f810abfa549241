#include "scan/item_rescan.hpp"

#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "policy/protected_paths.hpp"
#include "removal/anchored_path.hpp"
#include "sizing/size_cache.hpp"
#include "sizing/sizing.hpp"
#include "state/item_listing.hpp"
#include "state/recorded_place.hpp"
#include "state/selection.hpp"
#include "support/saturating.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

constexpr std::chrono::seconds kRescanLimit{45};

// The rescan's checks before anything is measured: excluded folders, a path, protection.
std::expected<void, EngineError> check_rescannable(AppState& state, const CatalogItem& item) {
  const std::vector<std::string> excluded = state.current_settings.lock()->excluded_paths;
  if (auto overlap = check_excluded_overlap({&item, 1}, excluded); !overlap) {
    return std::unexpected(overlap.error());
  }
  if (!item.path) {
    return std::unexpected(
        EngineError::other("This logical item must be rescanned with its category."));
  }
  if (is_protected(*item.path)) {
    return std::unexpected(EngineError::path_denied(path_text(*item.path)));
  }
  return {};
}

constexpr std::string_view kNotFullyRead =
    "This item could not be fully read. Its previous size was kept.";

// A rescan that cannot measure: the item is not the scanned one, or could not be looked at.
std::unexpected<EngineError> place_failure(PlaceMiss miss) {
  if (miss == PlaceMiss::unreadable)
    return std::unexpected(EngineError::other(std::string(kNotFullyRead)));
  return std::unexpected(EngineError::other(std::string(kChangedSinceScan)));
}

// The recorded place of the item with its file's contents as they are now: the rescan measures
// it anew, so only where it is must be what the scan found.
std::optional<ObjectPlace> place_to_measure(const CatalogItem& item) {
  struct stat st {};
  if (!item.place || !item.path || ::lstat(item.path->c_str(), &st) != 0) return item.place;
  return with_current_contents(*item.place, st);
}

// The item's size where its scan found it; none when it is no longer there. An application's
// leftovers item is the sum of its support paths: its bundle is not part of it.
std::expected<std::optional<PathSize>, EngineError> measure_in_place(
    const CatalogItem& item, const std::optional<ObjectPlace>& place) {
  if (is_app_leftovers(item)) {
    const auto measured = measure_support_paths(item, kRescanLimit);
    if (!measured) return place_failure(measured.error());
    PathSize total;
    for (const MeasuredSupportPath& support : *measured) {
      total.bytes = sat_add(total.bytes, support.size.bytes);
      total.linked_bytes = sat_add(total.linked_bytes, support.size.linked_bytes);
      total.file_count = sat_add(total.file_count, support.size.file_count);
      total.timed_out = total.timed_out || support.size.timed_out;
      total.permission_denied = total.permission_denied || support.size.permission_denied;
      total.incomplete = total.incomplete || support.size.incomplete;
    }
    return total;
  }
  // Walked by path between two checks of the recorded place, so a folder above swapped for a
  // link is neither measured nor recorded as the item's new place.
  if (auto before = hold_recorded_place(*item.path, place); !before) {
    if (before.error() == PlaceMiss::gone) return std::nullopt;
    return place_failure(before.error());
  }
  const PathSize size = walk_size(*item.path, kRescanLimit);
  if (auto after = recheck_recorded_place(*item.path, place); !after) {
    return place_failure(after.error());
  }
  return size;
}

// The item with its new figures; none when it is gone or now empty; or the error that keeps
// its previous size. Its recorded place stays the one its scan took, a file's with the contents
// just measured.
std::expected<std::optional<CatalogItem>, EngineError> rescanned_item(const CatalogItem& item) {
  const std::optional<ObjectPlace> place = place_to_measure(item);
  const auto size = measure_in_place(item, place);
  if (!size) return std::unexpected(size.error());
  if (!*size) return std::nullopt;
  if ((*size)->timed_out) {
    return std::unexpected(
        EngineError::other("This item took too long to rescan. Its previous size was kept."));
  }
  if ((*size)->permission_denied || (*size)->incomplete) {
    return std::unexpected(EngineError::other(std::string(kNotFullyRead)));
  }
  if ((*size)->bytes == 0 && (*size)->file_count == 0) return std::nullopt;
  CatalogItem updated = item;
  updated.place = place;
  updated.bytes = (*size)->bytes;
  updated.linked_bytes = (*size)->linked_bytes;
  updated.file_count = (*size)->file_count;
  // A leftovers item's time is its bundle's, which the rescan does not look into.
  if (!is_app_leftovers(item)) {
    updated.mtime_ms =
        (*size)->newest_mtime ? system_time_to_ms(*(*size)->newest_mtime) : std::nullopt;
  }
  return updated;
}

struct RescanTotals {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::optional<std::uint64_t> newest_mtime_ms;
};

RescanTotals totals_of(const std::vector<CatalogItem>& items) {
  RescanTotals totals;
  for (const CatalogItem& each : items) {
    totals.bytes = sat_add(totals.bytes, each.bytes);
    totals.files = sat_add(totals.files, each.file_count);
  }
  totals.newest_mtime_ms = max_item_mtime(items);
  return totals;
}

// Replaces the item in its category's list, or removes it (`updated` none); a sub-item in the
// preview catalog instead, with "catalog lock" let go meanwhile. The category's totals after.
std::expected<RescanTotals, EngineError> store_rescanned(
    AppState& state, const CatalogItem& item, const std::optional<CatalogItem>& updated) {
  std::optional<NamedLock<Catalog>::Guard> catalog;
  catalog.emplace(state.catalog.lock());
  auto entry = (*catalog)->find(item.category_id);
  if (entry == (*catalog)->end()) return std::unexpected(EngineError::item_not_found(item.id));
  if (const auto at = find_item_position(entry->second, item.id)) {
    if (updated) {
      entry->second[*at] = *updated;
    } else {
      entry->second.erase(entry->second.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    return totals_of(entry->second);
  }
  catalog.reset();
  {
    auto preview = state.preview_catalog.lock();
    if (updated) {
      preview->items.insert_or_assign(item.id, *updated);
    } else {
      preview->items.erase(item.id);
    }
  }
  catalog.emplace(state.catalog.lock());
  entry = (*catalog)->find(item.category_id);
  if (entry == (*catalog)->end()) return std::unexpected(EngineError::item_not_found(item.id));
  return totals_of(entry->second);
}

nlohmann::ordered_json rescan_reply(const std::optional<CatalogItem>& updated,
                                    const std::string& category_id, const RescanTotals& totals) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["item"] = updated ? catalog_item_json(*updated) : nlohmann::ordered_json(nullptr);
  out["category_id"] = category_id;
  out["category_bytes"] = totals.bytes;
  out["category_file_count"] = totals.files;
  out["category_mtime_ms"] = totals.newest_mtime_ms
                                 ? nlohmann::ordered_json(*totals.newest_mtime_ms)
                                 : nlohmann::ordered_json(nullptr);
  return out;
}

}  // namespace

std::expected<nlohmann::ordered_json, EngineError> rescan_item_blocking(AppState& state,
                                                                        const std::string& id) {
  auto item = find_stored_item(state, id);
  if (!item) return std::unexpected(std::move(item.error()));
  if (auto checked = check_rescannable(state, *item); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  clear_size_cache();
  auto updated = rescanned_item(*item);
  if (!updated) return std::unexpected(std::move(updated.error()));
  const auto totals = store_rescanned(state, *item, *updated);
  if (!totals) return std::unexpected(totals.error());
  return rescan_reply(*updated, item->category_id, *totals);
}

}  // namespace bw
