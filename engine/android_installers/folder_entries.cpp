#include "android_installers/folder_entries.hpp"

#include <sys/stat.h>

#include <system_error>

namespace bw::android_installers_detail {

bool is_folder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

std::optional<std::vector<std::filesystem::path>> list_folder(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::filesystem::path> entries;
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

FileTime mtime_or_epoch(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileTime{};
  return file_time_of(st.st_mtim).value_or(FileTime{});
}

}  // namespace bw::android_installers_detail
