#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/table_category.hpp"
#include "process/child_process.hpp"
#include "system_categories/docker_df.hpp"
#include "system_categories/system_categories.hpp"
#include "system_categories/system_scans.hpp"

namespace bw {
namespace {

// Stands in for the category when the engine does not answer; it is never cleaned.
CatalogItem daemon_down_item(const CategoryRow& row) {
  return action_item(row.id, row.tier, "docker:daemon_down", "Start Docker to measure",
                     LogicalKind::docker_image, 0, "Docker daemon is not running.", std::nullopt);
}

class DockerUnusedCategory final : public TableCategory {
 public:
  explicit DockerUnusedCategory(const CategoryRow& row) : TableCategory(row) {}
  bool is_available() const override { return find_tool("docker").has_value(); }
  std::vector<CatalogItem> find_items() override { return scan_docker_unused(row()); }
};

}  // namespace

std::vector<CatalogItem> scan_docker_unused(const CategoryRow& row) {
  const std::optional<std::filesystem::path> docker = find_tool("docker");
  if (!docker) return {};
  // The engine's own accounting; no limit here, the category's time budget bounds the wait.
  const auto output = run_process({*docker, {"system", "df", "--format", "{{json .}}"}});
  if (!output || !output->status.success()) return {daemon_down_item(row)};
  return docker_prune_items(row, parse_docker_df_output(output->stdout_text));
}

CategoryPtr make_docker_unused_category(const CategoryRow& row) {
  return std::make_unique<DockerUnusedCategory>(row);
}

}  // namespace bw
