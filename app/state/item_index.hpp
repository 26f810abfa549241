#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

// A temporary index from item id to item, for resolving many ids against the whole catalog:
// one flat table (open addressing) rather than a node per item, since it is built for every
// resolution. The items must outlive the index and stay where they are.
//
// Items are added and looked up in batches: the table, the items and their ids lie all over
// memory, so each batch fetches what a later step will read while it works on the current one.
class ItemIdIndex {
 public:
  explicit ItemIdIndex(std::size_t item_count);

  // Keeps the first item added under an id.
  void add_all(std::span<const CatalogItem> items);
  // The item of each id, in order; null for an id that is not in the index.
  std::vector<const CatalogItem*> find_all(std::span<const std::string> ids) const;

 private:
  struct Slot {
    std::size_t hash = 0;
    const CatalogItem* item = nullptr;
  };
  // The hash of `id`, with its slot's memory requested.
  std::size_t hash_ahead(std::string_view id) const;
  // The position of the slot holding `id`, or of the empty slot where it belongs.
  std::size_t position_of(std::string_view id, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace bw
