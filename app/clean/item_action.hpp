#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "catalog/catalog_item.hpp"
#include "policy/protected_paths.hpp"

namespace bw {

enum class CleanMode { trash, permanent };

// Done with the bytes counted as freed, or skipped with the reason.
using ItemActionResult = std::expected<std::uint64_t, std::string>;

// Removes one item the way its kind asks: a file-system item is moved to the Trash or deleted
// for good after the policy checks; a tool item runs its prune command. Every problem is a
// skip with its reason; nothing throws. `policy` is the protected-path policy to apply (the
// process-wide one in the application).
ItemActionResult act_on_item(const CatalogItem& item, CleanMode mode,
                             const ProtectedPolicy& policy);

}  // namespace bw
