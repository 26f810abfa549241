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
  std::vector<CatalogItem> find_items() override { return scan_simulators(); }
};

}  // namespace

std::vector<CatalogItem> scan_simulators(std::chrono::nanoseconds walk_limit) {
  const std::filesystem::path devices = home_dir() / "Library/Developer/CoreSimulator/Devices";
  // The size itself is not shown; a walk that runs out of time marks the scan partial.
  if (measurable(devices)) (void)walk_size(devices, walk_limit);
  if (!find_tool("xcrun")) return {};
  return {action_item("ios_sim_unused", Tier::rebuildable, "cli:xcrun:simctl_delete_unavailable",
                      "Delete unavailable simulators", LogicalKind::cli_action, 0,
                      "Unavailable simulators will be deleted via simctl.",
                      "xcrun:simctl_delete_unavailable")};
}

CategoryPtr make_ios_sim_unused_category(const CategoryRow& row) {
  return std::make_unique<IosSimUnusedCategory>(row);
}

}  // namespace bw
