#include "state/item_index.hpp"

#include <array>
#include <bit>
#include <functional>

namespace bw {
namespace {

// How many steps ahead a batch requests memory; a power of two.
constexpr std::size_t kAhead = 16;

void prefetch(const void* address) { __builtin_prefetch(address); }

}  // namespace

ItemIdIndex::ItemIdIndex(std::size_t item_count) {
  // At most half full, so probe runs stay short.
  const std::size_t size = std::bit_ceil(item_count * 2 + 1);
  slots_.resize(size);
  mask_ = size - 1;
}

std::size_t ItemIdIndex::hash_ahead(std::string_view id) const {
  const std::size_t hash = std::hash<std::string_view>{}(id);
  prefetch(&slots_[hash & mask_]);
  return hash;
}

std::size_t ItemIdIndex::position_of(std::string_view id, std::size_t hash) const {
  std::size_t at = hash & mask_;
  while (slots_[at].item != nullptr && (slots_[at].hash != hash || slots_[at].item->id != id)) {
    at = (at + 1) & mask_;
  }
  return at;
}

void ItemIdIndex::add_all(std::span<const CatalogItem> items) {
  // Ids are hashed kAhead items ahead (their text fetched twice as far ahead), so each item's
  // slot has arrived when it is filled.
  const std::size_t count = items.size();
  std::array<std::size_t, kAhead> hashes{};
  for (std::size_t i = 0; i < count && i < 2 * kAhead; ++i) prefetch(items[i].id.data());
  for (std::size_t i = 0; i < count && i < kAhead; ++i) hashes[i] = hash_ahead(items[i].id);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t hash = hashes[i % kAhead];
    if (i + 2 * kAhead < count) prefetch(items[i + 2 * kAhead].id.data());
    if (i + kAhead < count) hashes[i % kAhead] = hash_ahead(items[i + kAhead].id);
    Slot& slot = slots_[position_of(items[i].id, hash)];
    if (slot.item == nullptr) slot = Slot{hash, &items[i]};
  }
}

std::vector<const CatalogItem*> ItemIdIndex::find_all(std::span<const std::string> ids) const {
  // Three steps ahead of each lookup: its slot is requested kAhead ids ahead, the slot's item
  // half as far ahead, and the item's id text a quarter as far; the lookup then compares
  // texts already at hand. A slot further along the probe run is simply read late.
  const std::size_t count = ids.size();
  std::vector<const CatalogItem*> found(count, nullptr);
  std::array<std::size_t, kAhead> hashes{};
  const auto first_slot = [&](std::size_t i) -> const Slot& {
    return slots_[hashes[i % kAhead] & mask_];
  };
  for (std::size_t i = 0; i < count && i < kAhead; ++i) hashes[i] = hash_ahead(ids[i]);
  for (std::size_t i = 0; i < count; ++i) {
    if (i + kAhead / 4 < count) {
      if (const CatalogItem* item = first_slot(i + kAhead / 4).item) prefetch(item->id.data());
    }
    if (i + kAhead / 2 < count) {
      if (const CatalogItem* item = first_slot(i + kAhead / 2).item) prefetch(item);
    }
    const std::size_t hash = hashes[i % kAhead];
    if (i + kAhead < count) hashes[i % kAhead] = hash_ahead(ids[i + kAhead]);
    found[i] = slots_[position_of(ids[i], hash)].item;
  }
  return found;
}

}  // namespace bw
