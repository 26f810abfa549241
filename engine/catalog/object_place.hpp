#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace bw {

// Where a scan found an object: the device and inode of the object itself (not following a
// link) and of the folder that holds it (links resolved). The clean acts only when both are
// still the same, so a folder above swapped for a link cannot send it elsewhere.
struct ObjectPlace {
  std::uint64_t folder_device = 0;
  std::uint64_t folder_inode = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;

  bool operator==(const ObjectPlace&) const = default;
};

// The place of `path` as it stands now; none when it or its folder cannot be looked at, or
// when the path has no last component to act on ("/", ".", "..").
std::optional<ObjectPlace> object_place_of(const std::filesystem::path& path);

// The action keys of application support files: the prefix, then the paths, one a line.
inline constexpr std::string_view kAppLeftoversPrefix = "app_leftovers:";

}  // namespace bw
