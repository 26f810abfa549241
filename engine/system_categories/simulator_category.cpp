/*
 * Offers simulator cleanup as a single command item of zero bytes rather than measured files.
 * scan_simulators walks the devices folder under a time limit, then returns the delete-unavailable
 * action when xcrun is found. IosSimUnusedCategory is available only when xcrun is found, and it
 * runs that scan with the default limit.
 */
#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/table_category.hpp"
#include "sizing/sizing.hpp"
#include "support/home.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

class IosSimUnusedCategory final : public TableCategory {
 public:
  explicit IosSimUnusedCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return find_tool("xcrun").has_value(); }
  std::vector<CatalogItem> find_items() override { return scan_simulators(row()); }
};

}  // namespace

std::vector<CatalogItem> scan_simulators(const CategoryRow& row,
                                         std::chrono::nanoseconds walk_limit) {
  const std::filesystem::path devices = home_dir() / "Library/Developer/CoreSimulator/Devices";
  // The size itself is not shown; a walk that runs out of time marks the scan partial.
  if (measurable(devices)) (void)walk_size(devices, walk_limit);
  // This check comes after the walk, so a missing tool still leaves the walk's partial mark in
  // place.
  if (!find_tool("xcrun")) return {};
  return {action_item(row.id, row.tier, "cli:xcrun:simctl_delete_unavailable",
                      "Delete unavailable simulators", LogicalKind::cli_action, 0,
                      std::string(row.rebuild_hint), "xcrun:simctl_delete_unavailable")};
}

CategoryPtr make_ios_sim_unused_category(const CategoryRow& row) {
  return std::make_unique<IosSimUnusedCategory>(row);
}

}  // namespace bw
