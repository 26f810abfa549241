#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "catalog/catalog_item.hpp"
#include "policy/protected_paths.hpp"

namespace bw {

// How long the review may look for protected places inside the selected folders, in all.
inline constexpr std::chrono::seconds kKeptPlacesReviewLimit{3};

// Warns of each selected folder (an item's path, or a support path an application's item lists)
// that keeps protected places inside it, which no clean removes or moves: "PATH keeps N
// protected place(s) inside it (the first: FIRST)", appended to `warnings` in selection order.
// Only the folders' listings are read, never through a link, on the folder's file system; a
// search that reaches the time limit names what it found by then.
void add_kept_places_warnings(const std::vector<CatalogItem>& items, const ProtectedPolicy& policy,
                              std::vector<std::string>& warnings);

}  // namespace bw
