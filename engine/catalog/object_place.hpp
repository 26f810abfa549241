#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "walk/entry_look.hpp"

namespace bw {

// Where a scan found an object: the device and inode of the object itself (not following a
// link) with its file type, and of the folder that holds it; for a regular file also its size
// and modification time. The clean acts only when all are still the same, so a folder above
// swapped for a link cannot send it elsewhere, a link that got a removed folder's inode number
// is not taken for the folder, and a file written to since the review is not removed.
struct ObjectPlace {
  std::uint64_t folder_device = 0;
  std::uint64_t folder_inode = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t type = 0;  // the S_IFMT bits of the object's mode
  // Regular files only (0 for anything else): folders change all the time.
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;

  bool operator==(const ObjectPlace&) const = default;
};

// The place of `path` as it stands now, the object looked up inside the folder opened for it;
// none when it or its folder cannot be looked at, or when the path has no last component to
// act on ("/", ".", "..").
std::optional<ObjectPlace> object_place_of(const std::filesystem::path& path);

// The place of the entry `name` of the open folder `folder_fd` (one component, never followed);
// none when it cannot be looked at.
std::optional<ObjectPlace> object_place_at(int folder_fd, const char* name);

// The place of an entry already looked at inside the folder `folder` (an fstat of it) shows.
ObjectPlace object_place_in(const struct stat& folder, const EntryLook& look);

// True when `st` (an lstat or statx result) is the object `place` recorded: same device, inode
// and type, and for a regular file the same size and modification time. A statx result must
// hold STATX_TYPE, STATX_INO, STATX_SIZE and STATX_MTIME.
bool is_recorded_object(const ObjectPlace& place, const struct stat& st);
bool is_recorded_object(const ObjectPlace& place, const struct statx& st);

// `place` with the contents `st` (an lstat result) shows when it is the recorded regular file's:
// a new measurement of the file reviews it again as it is now. Anything else stays as recorded.
ObjectPlace with_current_contents(ObjectPlace place, const struct stat& st);

// The statx fields is_recorded_object reads.
inline constexpr unsigned kRecordedObjectMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME;

// True when `st` (an fstat result) is the folder `place` recorded as holding the object.
bool is_recorded_folder(const ObjectPlace& place, const struct stat& st);

// The action keys of application support files: the prefix, then the paths, one a line.
inline constexpr std::string_view kAppLeftoversPrefix = "app_leftovers:";

}  // namespace bw
