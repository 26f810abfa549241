#include <memory>

#include "catalog/scan_helpers.hpp"
#include "catalog/table_category.hpp"
#include "package_caches/tool_answers.hpp"
#include "process/child_process.hpp"
#include "sizing/path_size.hpp"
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

std::vector<CatalogItem> scan_docker_unused(const CategoryRow& row,
                                            std::optional<std::chrono::nanoseconds> limit,
                                            const std::filesystem::path& data_folder) {
  const std::optional<std::filesystem::path> docker = find_tool("docker");
  if (!docker) return {};
  // The engine's own accounting, waited for no longer than the category's budget: the scan
  // gives up on it then, and the program must not run on after that.
  ProcessSpec spec{*docker, {"system", "df", "--format", "{{json .}}"}};
  spec.own_group = true;
  const auto output = run_process(spec, limit.value_or(std::chrono::seconds(row.time_budget_secs)));
  if (output && output->timed_out) {
    scan_partial_flag = true;
    return {};
  }
  if (!output || !output->status.success()) return {daemon_down_item(row)};
  DockerReclaimable reclaimable = parse_docker_df_output(output->stdout_text);
  // An amount the volume holding the engine's data could not hold is nothing this machine can
  // free. The engine keeps its data in a folder of its own, often on another volume than the
  // home's.
  for (std::uint64_t* amount :
       {&reclaimable.containers, &reclaimable.images, &reclaimable.build_cache}) {
    if (!plausible_tool_size(*amount, data_folder)) *amount = 0;
  }
  return docker_prune_items(row, reclaimable);
}

CategoryPtr make_docker_unused_category(const CategoryRow& row) {
  return std::make_unique<DockerUnusedCategory>(row);
}

}  // namespace bw
