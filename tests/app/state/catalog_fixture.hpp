#pragma once

#include <string>

#include "catalog/catalog_item.hpp"

namespace bw::testing {

// A catalog item with only what the store tests look at, with the place it is found at now,
// as a scan records it.
inline CatalogItem stored_item(std::string category_id, std::string path, std::uint64_t bytes) {
  CatalogItem item = item_for_path(category_id, path, bytes, 1, std::nullopt, true, "hint");
  record_places(item);
  return item;
}

}  // namespace bw::testing
