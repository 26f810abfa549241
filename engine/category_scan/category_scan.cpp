#include "category_scan/category_scan.hpp"

#include <algorithm>

#include "sizing/path_size.hpp"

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

}  // namespace

CategoryScanOutcome run_category_scan(CategoryPtr category, const ExcludedItemTest& is_excluded) {
  *partial_flag_address() = false;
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
    if (is_excluded) std::erase_if(out.items, is_excluded);
  }
  bool* flag = partial_flag_address();
  if (*flag) {
    out.partial = true;
    *flag = false;
  } else {
    out.partial = category->was_partial();
  }
  return out;
}

}  // namespace bw
