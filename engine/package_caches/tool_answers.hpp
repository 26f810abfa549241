#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "policy/trusted_place.hpp"

namespace bw {

// What the answer of a package or container tool (or a user's cache variable) is trusted for.

// The folder a tool or a cache variable names, by its real path, when it can be that tool's own
// cache: a folder the one check of every item's place accepts (see trusted_place). A relative
// path, a file, the home folder or a folder holding a protected place never is; one that is
// there and refused is noted (scan_notes).
std::optional<std::filesystem::path> own_cache_folder(const std::filesystem::path& folder,
                                                      const SharedPlaces& places = SharedPlaces{});

// The total size of the volume that holds `place`, or the nearest folder above it that exists;
// nullopt when it cannot be read.
std::optional<std::uint64_t> volume_bytes(const std::filesystem::path& place);

// True when a byte count a tool reports could be on this machine: no more than the volume that
// holds the tool's data, `data_place` (when its size cannot be read, anything short of the
// largest count).
bool plausible_tool_size(std::uint64_t bytes, const std::filesystem::path& data_place);

}  // namespace bw
