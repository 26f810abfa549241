#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace bw {

// What the answer of a package or container tool (or a user's cache variable) is trusted for.

// The shared places of the machine, by kind. The system's own by default; tests build their
// own stand-ins.
struct SharedPlaces {
  // Temporary folders every user writes to.
  std::vector<std::filesystem::path> temporary = {"/tmp", "/var/tmp", "/private/tmp"};
  // Folders whose entries are volumes: each, and every folder directly inside it.
  std::vector<std::filesystem::path> volume_roots = {"/mnt", "/media", "/Volumes"};
  // Folders that hold the users' homes: everything below them belongs to some user.
  std::vector<std::filesystem::path> home_parents = {"/home", "/Users"};
  // Homes of their own (the administrator's).
  std::vector<std::filesystem::path> homes = {"/root"};
};

// True when a folder a tool or a cache variable names can be that tool's own cache: it exists,
// is named by an absolute path, and, unless it lies inside the home folder (where the scans'
// protected-folder checks decide), it is none of these: a temporary or shared folder (any
// folder everyone may write to), a volume root or a folder of volumes, a mount point, the
// home or a folder holding it, a folder inside another user's home, a folder owned by another
// user, or a folder one component deep. Links are judged by where they lead.
bool can_be_own_cache(const std::filesystem::path& folder,
                      const SharedPlaces& places = SharedPlaces{});

// The total size of the volume that holds the home folder; nullopt when it cannot be read.
std::optional<std::uint64_t> home_volume_bytes();

// True when a byte count a tool reports could be on this machine: no more than the volume
// that holds the home folder (when its size cannot be read, anything short of the largest
// count).
bool plausible_tool_size(std::uint64_t bytes);

}  // namespace bw
