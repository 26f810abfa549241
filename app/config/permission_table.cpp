/*
 * Decides whether a window's page may make a facility call. The label must match the table's
 * single window, then the call is split by parse_facility_call, and its facility and operation are
 * each matched exactly against the table.
 */
#include "config/permission_table.hpp"

#include <algorithm>

namespace bw {

std::optional<FacilityCall> parse_facility_call(std::string_view call) {
  constexpr std::string_view kPrefix = "plugin:";
  if (!call.starts_with(kPrefix)) return std::nullopt;
  call.remove_prefix(kPrefix.size());
  auto bar = call.find('|');
  // Rejects a call with no bar, an empty facility ("plugin:|op") or an empty operation
  // ("plugin:fs|"); everything after the first bar, further bars included, becomes the operation.
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == call.size()) return std::nullopt;
  return FacilityCall{call.substr(0, bar), call.substr(bar + 1)};
}

bool PermissionTable::allows(std::string_view window_label, std::string_view call) const {
  if (window_label != window_label_) return false;
  auto parsed = parse_facility_call(call);
  if (!parsed) return false;
  // A linear find stops at the first entry for a facility, so a later entry with the same name is
  // never consulted.
  auto entry = std::ranges::find(entries_, parsed->facility, &FacilityPermission::facility);
  return entry != entries_.end() &&
         std::ranges::find(entry->operations, parsed->operation) != entry->operations.end();
}

}  // namespace bw
