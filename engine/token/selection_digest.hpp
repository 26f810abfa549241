#pragma once

#include <span>
#include <string>
#include <vector>

namespace bw {

// Sorts item ids in place, ascending by their bytes (unsigned; a prefix comes before the longer
// text). The sort is stable and keeps duplicates.
void sort_item_ids(std::vector<std::string>& item_ids);

// The digest that binds a confirm token to a selection: SHA-256 over each id of the sorted list
// followed by one zero byte, as 64 lower-case hexadecimal digits; a repeated id is fed once.
// The separator keeps ["a", "bc"] apart from ["ab", "c"].
std::string selection_digest(std::span<const std::string> sorted_item_ids);

}  // namespace bw
