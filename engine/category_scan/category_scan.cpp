#include "category_scan/category_scan.hpp"

#include <algorithm>

#include "catalog/scan_notes.hpp"
#include "category_scan/untouched_parts.hpp"
#include "policy/trusted_place.hpp"
#include "sizing/path_size.hpp"
#include "sizing/untouched_part.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

// With this tool chain the undefined-behaviour checker may test a stale address for the
// thread-local flag and report a null access that is not there; reaching it through an address
// hidden from the optimiser makes the checker test the real one.
bool* partial_flag_address() {
  bool* flag = &scan_partial_flag;
  asm("" : "+r"(flag));
  return flag;
}

// Items that stand for a command name no place, an application's support files check their own
// locations, and the Trash's item is only ever emptied, by rules of its own.
bool checked_elsewhere(const CatalogItem& item) {
  return !item.path || item.logical_kind != LogicalKind::fs_tree || item.category_id == "trash" ||
         (item.action_key && item.action_key->starts_with(kAppLeftoversPrefix));
}

// Every item that names a place is offered by its real place, and only when that place passes
// the one trust check, whichever way the category found it; a place refused is told in the
// notes.
void keep_trusted_places(std::vector<CatalogItem>& items) {
  const ProtectedPolicy policy = current_home_policy();
  std::erase_if(items, [&](CatalogItem& item) {
    if (checked_elsewhere(item)) return false;
    const PlaceRule rule =
        item.category_id == kLargeFilesCategoryId ? PlaceRule::media_open : PlaceRule::whole;
    const auto place = trusted_place(*item.path, PlaceKind::any, policy, rule);
    if (!place) {
      add_scan_note(not_offered_note(place.error()));
      return true;
    }
    if (place->native() != item.path->native()) rename_item_path(item, *place);
    return false;
  });
}

// An offered folder that holds a part its clean cannot remove is told in the notes.
void note_untouched_parts(const std::vector<CatalogItem>& items) {
  if (items.empty()) return;
  // An unreadable mount table tells of no mount; the clean still never enters one.
  const std::vector<std::filesystem::path> mounts =
      mounts_at_or_below("/").value_or(std::vector<std::filesystem::path>{});
  for (const CatalogItem& item : items) {
    if (checked_elsewhere(item)) continue;
    if (const auto part = first_untouched_part(*item.path, mounts)) {
      add_scan_note(partly_cleaned_note(*item.path, *part));
    }
  }
}

}  // namespace

CategoryScanOutcome run_category_scan(CategoryPtr category, const ExcludedItemTest& is_excluded) {
  *partial_flag_address() = false;
  (void)take_scan_notes();
  forget_walked_folders();
  CategoryScanOutcome out;
  out.id = category->id();
  out.display_name = category->display_name();
  out.tier = category->tier();
  out.measure_only = category->measure_only();
  out.selected_by_default = category->selected_by_default();
  out.rebuild_hint = category->rebuild_hint();
  out.available = category->is_available();
  if (out.available) {
    out.items = category->scan();
    keep_trusted_places(out.items);
    if (is_excluded) std::erase_if(out.items, is_excluded);
    note_untouched_parts(out.items);
  }
  bool* flag = partial_flag_address();
  if (*flag) {
    out.partial = true;
    *flag = false;
  } else {
    out.partial = category->was_partial();
  }
  out.notes = take_scan_notes();
  return out;
}

}  // namespace bw
