#include "catalog/object_place.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace bw {

std::optional<ObjectPlace> object_place_at(int folder_fd, const char* name) {
  struct stat holder {};
  struct stat object {};
  if (::fstat(folder_fd, &holder) != 0 ||
      ::fstatat(folder_fd, name, &object, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return ObjectPlace{
      static_cast<std::uint64_t>(holder.st_dev), static_cast<std::uint64_t>(holder.st_ino),
      static_cast<std::uint64_t>(object.st_dev), static_cast<std::uint64_t>(object.st_ino),
      static_cast<std::uint32_t>(object.st_mode & S_IFMT)};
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

bool is_recorded_object(const ObjectPlace& place, const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_dev) == place.device &&
         static_cast<std::uint64_t>(st.st_ino) == place.inode &&
         static_cast<std::uint32_t>(st.st_mode & S_IFMT) == place.type;
}

bool is_recorded_folder(const ObjectPlace& place, const struct stat& st) {
  return static_cast<std::uint64_t>(st.st_dev) == place.folder_device &&
         static_cast<std::uint64_t>(st.st_ino) == place.folder_inode;
}

}  // namespace bw
