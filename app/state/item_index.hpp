#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

// A temporary index from item id to item, for resolving many ids against the whole catalog:
// one flat table (open addressing) rather than a node per item, since it is built for every
// resolution. The items must outlive the index and stay where they are.
class ItemIdIndex {
 public:
  explicit ItemIdIndex(std::size_t item_count);

  // Keeps the first item added under an id.
  void add(const CatalogItem& item);
  const CatalogItem* find(std::string_view id) const;

 private:
  struct Slot {
    std::size_t hash = 0;
    const CatalogItem* item = nullptr;
  };
  // The position of the slot holding `id`, or of the empty slot where it belongs.
  std::size_t position_of(std::string_view id, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace bw
