#pragma once
// The mounted volumes a user would browse: local file systems on real storage, with their
// names, mount points and space.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

struct MountedVolume {
  std::string name;  // the file system's label; empty when none is known
  std::filesystem::path mount;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // what an unprivileged user may still write

  bool operator==(const MountedVolume&) const = default;
};

// The local volumes in mount order.
std::vector<MountedVolume> list_local_volumes();

// The same from a mount table in the kernel's mountinfo form, labels taken from a folder of
// links named after them (the system's is /dev/disk/by-label). Mounts whose space cannot be
// read are left out.
std::vector<MountedVolume> volumes_from_mountinfo(std::string_view mountinfo,
                                                  const std::filesystem::path& labels_dir);

// Whether a file system type stands for local storage a user browses.
bool is_local_volume_type(std::string_view fs_type);

}  // namespace bw
