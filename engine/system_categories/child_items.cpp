#include "catalog/scan_helpers.hpp"
#include "catalog/scan_notes.hpp"
#include "policy/path_lexical.hpp"
#include "sizing/sizing.hpp"
#include "system_categories/system_scans.hpp"
#include "walk/mount_table.hpp"

namespace bw {

ChildItems scan_children_sized(std::string_view category_id, const std::filesystem::path& folder,
                               std::optional<std::string> rebuild_hint, std::uint64_t budget_secs) {
  ChildItems result;
  if (!measurable(folder)) return result;
  ChildSizes sizes = scan_child_tree(folder, budget_secs);
  for (const ChildEntry& child : sizes.children) {
    const PathSize& size = child.size;
    // Empty folders are nothing to give back.
    if (size.bytes == 0 && size.file_count == 0) continue;
    result.items.push_back(
        measured_item(category_id, Tier::safe, folder / child.name, size, rebuild_hint));
    result.items.back().selected_by_default = true;
  }
  // A child that another file system is mounted on is no child of the folder's to measure, yet
  // it is a place found and not offered: the trust check's refusal tells it.
  for (const std::filesystem::path& point :
       mounts_at_or_below(folder).value_or(std::vector<std::filesystem::path>{})) {
    if (paths_equal(point.parent_path(), folder)) (void)offered_place(point, PlaceKind::any);
  }
  result.permission_denied = sizes.permission_denied;
  return result;
}

}  // namespace bw
