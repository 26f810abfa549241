#include "catalog/object_place.hpp"

#include <sys/stat.h>

#include <string>

namespace bw {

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
  struct stat object {};
  struct stat holder {};
  if (::lstat(written.c_str(), &object) != 0 || ::stat(folder.c_str(), &holder) != 0) {
    return std::nullopt;
  }
  return ObjectPlace{
      static_cast<std::uint64_t>(holder.st_dev), static_cast<std::uint64_t>(holder.st_ino),
      static_cast<std::uint64_t>(object.st_dev), static_cast<std::uint64_t>(object.st_ino)};
}

}  // namespace bw
