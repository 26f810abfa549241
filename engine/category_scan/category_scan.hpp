#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "catalog/cleanup_category.hpp"

namespace bw {

// What one finished category scan yields.
struct CategoryScanOutcome {
  std::string id;
  std::string display_name;
  std::vector<CatalogItem> items;  // without those the exclusion test dropped
  std::optional<std::string> rebuild_hint;
  bool measure_only = false;
  bool selected_by_default = false;
  bool available = false;
  bool partial = false;  // a time limit cut the scan short
  Tier tier = Tier::safe;
  // Places the scan found but does not offer, or offers only in part: which, and why.
  std::vector<std::string> notes;
};

// True for an item that lies in (or holds) one of the user's excluded folders.
using ExcludedItemTest = std::function<bool(const CatalogItem&)>;

// Runs one category on the calling thread, asking it in the order a scan job does: id,
// display name, tier, measure_only, selected_by_default, rebuild_hint, is_available, then scan
// when available. An item whose place fails the trust check (trusted_place) is dropped, one
// named through a link is renamed to its real place, and items for which `is_excluded` holds
// are dropped, keeping the order of the rest. The notes are those the scan made (scan_notes)
// and those of the trust check: a place refused, or a folder kept that holds a part its clean
// cannot remove. The thread's partial flag is cleared before and read (and cleared) after, so a
// flag left by earlier work on a pooled thread never leaks in; when it is clear, the category's
// own was_partial decides.
CategoryScanOutcome run_category_scan(CategoryPtr category,
                                      const ExcludedItemTest& is_excluded = {});

}  // namespace bw
