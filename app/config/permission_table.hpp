#pragma once
// Which shell facility calls ("plugin:<facility>|<op>") the page of a window may make.

#include <optional>
#include <span>
#include <string_view>

namespace bw {

struct FacilityPermission {
  std::string_view facility;
  std::span<const std::string_view> operations;
};

class PermissionTable {
 public:
  PermissionTable(std::string_view window_label, std::span<const FacilityPermission> entries)
      : window_label_(window_label), entries_(entries) {}

  // True when `call` is exactly "plugin:<facility>|<op>" with the operation listed for the
  // facility in the window's table.
  bool allows(std::string_view window_label, std::string_view call) const;

  std::span<const FacilityPermission> entries() const { return entries_; }

 private:
  std::string_view window_label_;
  std::span<const FacilityPermission> entries_;
};

struct FacilityCall {
  std::string_view facility;
  std::string_view operation;
};

// The parts of "plugin:<facility>|<op>"; nullopt when `call` is not of that form.
std::optional<FacilityCall> parse_facility_call(std::string_view call);

}  // namespace bw
