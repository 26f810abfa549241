/*
 * Gives a path's modification time through stat, which follows links, or a default FileTime when
 * stat or the conversion fails.
 */
#include "android_installers/folder_entries.hpp"

#include <sys/stat.h>

#include <system_error>

namespace bw::android_installers_detail {

FileTime mtime_or_epoch(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileTime{};
  return file_time_of(st.st_mtim).value_or(FileTime{});
}

}  // namespace bw::android_installers_detail
