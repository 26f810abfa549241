#include "token/selection_digest.hpp"

#include <algorithm>
#include <cstdint>

#include "crypto/sha256.hpp"

namespace bw {

void sort_item_ids(std::vector<std::string>& item_ids) {
  // std::string compares as unsigned char, which is the byte order asked for here.
  std::stable_sort(item_ids.begin(), item_ids.end());
}

std::string selection_digest(std::span<const std::string> sorted_item_ids) {
  static constexpr std::uint8_t kSeparator[] = {0};
  Sha256 hash;
  const std::string* previous = nullptr;
  for (const std::string& id : sorted_item_ids) {
    // A selection is a set: an id sent twice selects its item once.
    if (previous != nullptr && *previous == id) continue;
    hash.update(id).update(kSeparator);
    previous = &id;
  }
  return lower_hex(hash.finish());
}

}  // namespace bw
