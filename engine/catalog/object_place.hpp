#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace bw {

// Where a scan found an object: the device and inode of the object itself (not following a
// link) with its file type, and of the folder that holds it. The clean acts only when all are
// still the same, so a folder above swapped for a link cannot send it elsewhere, and a link
// that got a removed folder's inode number is not taken for the folder.
struct ObjectPlace {
  std::uint64_t folder_device = 0;
  std::uint64_t folder_inode = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t type = 0;  // the S_IFMT bits of the object's mode

  bool operator==(const ObjectPlace&) const = default;
};

// The place of `path` as it stands now, the object looked up inside the folder opened for it;
// none when it or its folder cannot be looked at, or when the path has no last component to
// act on ("/", ".", "..").
std::optional<ObjectPlace> object_place_of(const std::filesystem::path& path);

// The place of the entry `name` of the open folder `folder_fd` (one component, never followed);
// none when it cannot be looked at.
std::optional<ObjectPlace> object_place_at(int folder_fd, const char* name);

// True when `st` (an lstat result) is the object `place` recorded: same device, inode and type.
bool is_recorded_object(const ObjectPlace& place, const struct stat& st);

// True when `st` (an fstat result) is the folder `place` recorded as holding the object.
bool is_recorded_folder(const ObjectPlace& place, const struct stat& st);

// The action keys of application support files: the prefix, then the paths, one a line.
inline constexpr std::string_view kAppLeftoversPrefix = "app_leftovers:";

}  // namespace bw
