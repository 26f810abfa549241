#pragma once

#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

// True when `a` must be cleaned before `b`: deeper paths first (the root counts as one
// component, an item without a path has depth 0), then paths as text in ascending byte order,
// an item without a path before one with a path. So a folder's contents go before the folder
// and tool items come last.
bool clean_order(const CatalogItem& a, const CatalogItem& b);

// Sorts by clean_order, keeping the request order of equal items.
void sort_for_clean(std::vector<CatalogItem>& items);

}  // namespace bw
