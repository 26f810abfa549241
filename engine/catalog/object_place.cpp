/*
 * Records and checks where a filesystem object sits: the device and inode of its folder, plus the
 * object's own device, inode, type, size and modification time, read without following a final
 * link. object_place_of opens the parent folder once and looks the name up inside that descriptor,
 * so both come from one lookup. Later stat results are compared through is_recorded_object and
 * is_recorded_folder. with_current_contents refreshes size and time for a regular file that is
 * still the same object.
 */
#include "catalog/object_place.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "walk/entry_look.hpp"

namespace bw {
namespace {

bool is_recorded_look(const ObjectPlace& place, const EntryLook& look) {
  return look.device == place.device && look.inode == place.inode && look.type == place.type &&
         look.size == place.size && look.mtime_ns == place.mtime_ns;
}

}  // namespace

// Gives none when either the folder descriptor or the name inside it cannot be stat'ed.
std::optional<ObjectPlace> object_place_at(int folder_fd, const char* name) {
  struct stat holder {};
  struct stat object {};
  if (::fstat(folder_fd, &holder) != 0 ||
      ::fstatat(folder_fd, name, &object, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  const EntryLook look = entry_look_of(object);
  return object_place_in(holder, look);
}

ObjectPlace object_place_in(const struct stat& folder, const EntryLook& look) {
  return ObjectPlace{static_cast<std::uint64_t>(folder.st_dev),
                     static_cast<std::uint64_t>(folder.st_ino),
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
  const EntryLook look = entry_look_of(st);
  if (place.type == S_IFREG && look.device == place.device && look.inode == place.inode &&
      look.type == place.type) {
    place.size = look.size;
    place.mtime_ns = look.mtime_ns;
  }
  return place;
}

bool is_recorded_object(const ObjectPlace& place, const struct stat& st) {
  return is_recorded_look(place, entry_look_of(st));
}

bool is_recorded_object(const ObjectPlace& place, const struct statx& st) {
  return is_recorded_look(place, entry_look_of(st));
}

bool is_recorded_folder(const ObjectPlace& place, const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_dev) == place.folder_device &&
         static_cast<std::uint64_t>(st.st_ino) == place.folder_inode;
}

}  // namespace bw
