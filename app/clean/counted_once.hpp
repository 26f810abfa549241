#pragma once
// Counting each byte of a selection once. Selected items may hold one another (a folder and a
// folder inside it), and an application's support paths are often also listed by the caches
// and logs categories; a total that adds them all counts the same files twice.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog/catalog_item.hpp"

namespace bw {

// What one item adds to a selection's totals.
struct ItemShare {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t linked_bytes = 0;  // held but not freed: its files have names elsewhere too
};

// The shares of the items of a selection, in its order. An item inside another selected
// item's path, or at the same path earlier in the selection, adds nothing; so does a support
// path of an application's item that another selected item holds or lists: the item then adds
// its bytes less those of the item listing that same path (a support path held by a folder
// above it, whose own size the item does not keep, is taken off only when all its paths are).
// A repeated id counts every time it appears.
std::vector<ItemShare> selection_shares(const std::vector<CatalogItem>& items);

// The review's word on the bytes of the selection that have names elsewhere as well, which a
// clean leaves on the disk; none when there are none.
std::optional<std::string> linked_bytes_warning(const std::vector<ItemShare>& shares);

// The bytes that moves into the Trash count, each once: a move counts the item's scanned bytes
// less what earlier moves of the same clean took from inside it.
class MovedBytes {
 public:
  // Records the move of `item`, whose scan found `bytes`, and returns what it counts.
  std::uint64_t count_move(const CatalogItem& item, std::uint64_t bytes);

 private:
  // Bytes counted for moves at or below each path (normal form) seen so far.
  std::unordered_map<std::string, std::uint64_t> moved_within_;
};

}  // namespace bw
