#include "state/item_index.hpp"

#include <bit>
#include <functional>

namespace bw {

ItemIdIndex::ItemIdIndex(std::size_t item_count) {
  // At most half full, so probe runs stay short.
  const std::size_t size = std::bit_ceil(item_count * 2 + 1);
  slots_.resize(size);
  mask_ = size - 1;
}

std::size_t ItemIdIndex::position_of(std::string_view id, std::size_t hash) const {
  std::size_t at = hash & mask_;
  while (slots_[at].item != nullptr && (slots_[at].hash != hash || slots_[at].item->id != id)) {
    at = (at + 1) & mask_;
  }
  return at;
}

void ItemIdIndex::add(const CatalogItem& item) {
  const std::size_t hash = std::hash<std::string_view>{}(item.id);
  Slot& slot = slots_[position_of(item.id, hash)];
  if (slot.item == nullptr) slot = Slot{hash, &item};
}

const CatalogItem* ItemIdIndex::find(std::string_view id) const {
  return slots_[position_of(id, std::hash<std::string_view>{}(id))].item;
}

}  // namespace bw
