#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

struct CategoryRow;

// Time limits of the scans. The categories always use these; tests pass shorter ones where a
// scan takes its limit as a parameter.
inline constexpr std::uint64_t kFolderChildrenBudgetSecs = 45;  // Logs and Caches children
inline constexpr std::chrono::seconds kTrashEntryLimit{5};      // du per Trash entry alone
// The whole Trash measure, within the category's budget so that a Trash cut short still
// reports its entries.
inline constexpr std::chrono::seconds kTrashMeasureLimit{45};
inline constexpr std::chrono::seconds kSimulatorWalkLimit{8};
inline constexpr std::uint64_t kDerivedDataBudgetSecs = 20;

// The AppleScript line that asks Finder how many items the Trash holds.
inline constexpr std::string_view kFinderTrashCountScript =
    R"(tell application "Finder" to get count of items in trash)";

struct ChildItems {
  std::vector<CatalogItem> items;
  bool permission_denied = false;
};

// One preselected safe item per child of `folder` (a path without links) that holds anything,
// in listing order; a child that is a mount point is noted as not offered.
ChildItems scan_children_sized(std::string_view category_id, const std::filesystem::path& folder,
                               std::optional<std::string> rebuild_hint,
                               std::uint64_t budget_secs = kFolderChildrenBudgetSecs);

// The Trash measured entry by entry as du sees each one, within `measure_limit` (entries left
// unmeasured mark the scan partial); when that gives nothing, Finder's item count. The items
// carry the id and rebuild hint of `row`.
std::vector<CatalogItem> scan_trash(const CategoryRow& row,
                                    std::chrono::nanoseconds measure_limit = kTrashMeasureLimit);

// The number of items Finder reports in the Trash; nothing when osascript cannot be started,
// fails, or prints something else.
std::optional<std::uint64_t> finder_trash_count();

// Finder's answer: trimmed, an unsigned decimal with at most one leading "+", within 64 bits.
std::optional<std::uint64_t> parse_finder_count(std::string_view output);

// Where the container engine keeps its data unless told otherwise.
inline constexpr std::string_view kDockerDataFolder = "/var/lib/docker";

// What the container engine says it can reclaim, as prune action items of `row`. The engine's
// report is waited for `limit` at most (by default the category's time budget); one that does not
// come by then gives no items and marks the scan partial. Amounts beyond the volume that holds
// the engine's data folder, `data_folder`, are refused.
std::vector<CatalogItem> scan_docker_unused(
    const CategoryRow& row, std::optional<std::chrono::nanoseconds> limit = {},
    const std::filesystem::path& data_folder = kDockerDataFolder);

// The one action item that deletes unavailable simulators, after a bounded walk of the devices
// folder (whose only effect is to mark the scan partial when it runs out of time). The item
// carries the id, tier and rebuild hint of `row`.
std::vector<CatalogItem> scan_simulators(const CategoryRow& row,
                                         std::chrono::nanoseconds walk_limit = kSimulatorWalkLimit);

}  // namespace bw
