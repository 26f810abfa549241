#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "catalog/catalog_item.hpp"
#include "policy/protected_paths.hpp"

namespace bw {

enum class CleanMode { trash, permanent };

// Why an item was not removed, or not wholly: what of it went all the same (a folder emptied in
// part before the removal failed, the rest of a folder whose protected places were kept) is
// told by `partly`, with the bytes freed and the files removed.
struct ItemSkip {
  ItemSkip(std::string why) : reason(std::move(why)) {}
  ItemSkip(const char* why) : reason(why) {}

  // Partly cleaned: `freed` bytes and `gone` files went, `why` tells why the rest stayed.
  static ItemSkip part_done(std::string why, std::uint64_t freed, std::uint64_t gone) {
    ItemSkip skip(std::move(why));
    skip.freed_bytes = freed;
    skip.files = gone;
    skip.partly = true;
    return skip;
  }

  std::string reason;
  std::uint64_t freed_bytes = 0;
  std::uint64_t files = 0;
  bool partly = false;
};

// Done with the bytes counted as freed, or skipped (or partly cleaned).
using ItemActionResult = std::expected<std::uint64_t, ItemSkip>;

// How long a tool item's own command (a prune, the simulator clean-up) may run before it is
// stopped.
inline constexpr std::chrono::minutes kToolActionLimit{10};

// What ends a tool item's command early: the clean's cancellation, asked every 20 ms (the item
// is then skipped as "cancelled"), and its time limit.
struct ToolActionBounds {
  std::function<bool()> cancel_requested;
  std::chrono::nanoseconds limit = kToolActionLimit;
};

// Removes one item the way its kind asks: a file-system item is moved to the Trash or deleted
// for good after the policy checks; a tool item runs its prune command within `bounds`. Every
// problem is a skip with its reason; nothing throws. No protected place inside an item is ever
// removed or moved: both modes leave them, with the folders leading to them, where they are
// and remove (or move to the Trash, as one entry named as the item) the rest, and tell the item
// partly cleaned. `policy` is the protected-path policy to
// apply (the process-wide one in the application).
ItemActionResult act_on_item(const CatalogItem& item, CleanMode mode, const ProtectedPolicy& policy,
                             const ToolActionBounds& bounds = {});

}  // namespace bw
