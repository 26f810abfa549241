#pragma once

#include <cstdint>

#include "removal/anchored_path.hpp"

namespace bw {

// The allocated bytes still held by the pinned entry and everything below it: files (one with
// several names once), folders and other entries, links not followed. A removal that stopped
// part way measures what it left with this; what cannot be looked at counts as nothing.
std::uint64_t remaining_bytes_at(const AnchoredPath& entry);

}  // namespace bw
