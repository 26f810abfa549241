#include "catalog/object_place.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

namespace bw {
namespace {

// One look at an object, from stat or statx alike.
struct ObjectLook {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t type = 0;
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;
};

std::int64_t nanoseconds_of(std::int64_t seconds, std::int64_t nanoseconds) {
  return seconds * 1'000'000'000 + nanoseconds;
}

ObjectLook look_of(const struct stat& st) {
  const auto type = static_cast<std::uint32_t>(st.st_mode & S_IFMT);
  const bool file = S_ISREG(st.st_mode);
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), type,
          file ? static_cast<std::int64_t>(st.st_size) : 0,
          file ? nanoseconds_of(st.st_mtim.tv_sec, st.st_mtim.tv_nsec) : 0};
}

ObjectLook look_of(const struct statx& st) {
  const auto type = static_cast<std::uint32_t>(st.stx_mode & S_IFMT);
  const bool file = S_ISREG(st.stx_mode);
  return {static_cast<std::uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, type,
          file ? static_cast<std::int64_t>(st.stx_size) : 0,
          file ? nanoseconds_of(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec) : 0};
}

bool is_recorded_look(const ObjectPlace& place, const ObjectLook& look) {
  return look.device == place.device && look.inode == place.inode && look.type == place.type &&
         look.size == place.size && look.mtime_ns == place.mtime_ns;
}

}  // namespace

std::optional<ObjectPlace> object_place_at(int folder_fd, const char* name) {
  struct stat holder {};
  struct stat object {};
  if (::fstat(folder_fd, &holder) != 0 ||
      ::fstatat(folder_fd, name, &object, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  const ObjectLook look = look_of(object);
  return ObjectPlace{static_cast<std::uint64_t>(holder.st_dev),
                     static_cast<std::uint64_t>(holder.st_ino),
                     look.device,
                     look.inode,
                     look.type,
                     look.size,
                     look.mtime_ns};
}

std::optional<ObjectPlace> object_place_of(const std::filesystem::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::filesystem::path written(text);
  const std::string name = written.filename().native();
  if (name.empty() || name == "." || name == ".." || text.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  std::filesystem::path folder = written.parent_path();
  if (folder.empty()) folder = ".";
  // The scan's own record: the folder as the scan reached it, the object looked up inside
  // that very folder, so the two always belong together.
  const int folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return std::nullopt;
  std::optional<ObjectPlace> place = object_place_at(folder_fd, name.c_str());
  ::close(folder_fd);
  return place;
}

ObjectPlace with_current_contents(ObjectPlace place, const struct stat& st) {
  const ObjectLook look = look_of(st);
  if (place.type == S_IFREG && look.device == place.device && look.inode == place.inode &&
      look.type == place.type) {
    place.size = look.size;
    place.mtime_ns = look.mtime_ns;
  }
  return place;
}

bool is_recorded_object(const ObjectPlace& place, const struct stat& st) {
  return is_recorded_look(place, look_of(st));
}

bool is_recorded_object(const ObjectPlace& place, const struct statx& st) {
  return is_recorded_look(place, look_of(st));
}

bool is_recorded_folder(const ObjectPlace& place, const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_dev) == place.folder_device &&
         static_cast<std::uint64_t>(st.st_ino) == place.folder_inode;
}

}  // namespace bw
