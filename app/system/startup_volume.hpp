#pragma once
// The startup volume for the top bar: the root volume script, then diskutil, then the list of
// mounted volumes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.hpp"

namespace bw {

struct VolumeInfo {
  std::string name;
  std::string mount;
  std::uint64_t total_bytes = 0;
  std::uint64_t used_bytes = 0;
  std::uint64_t free_bytes = 0;

  bool operator==(const VolumeInfo&) const = default;
};

// The volume from each source's output; nullopt when that source gives none.
std::optional<VolumeInfo> volume_from_script_output(std::string_view stdout_text);
std::optional<VolumeInfo> volume_from_diskutil_plist(std::string_view stdout_text);
std::optional<VolumeInfo> volume_from_mounted(const std::vector<MountedVolume>& volumes);

// Zero or one volume: the first source that gives one. Never fails.
std::vector<VolumeInfo> startup_volumes();

// The reply: a compact JSON list of VolumeInfo.
std::string volumes_json(const std::vector<VolumeInfo>& volumes);

}  // namespace bw
