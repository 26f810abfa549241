#include "storage/file_lock.hpp"

#include <map>
#include <string>

#include "error/named_lock.hpp"
#include "policy/path_lexical.hpp"

namespace bw {
namespace {

struct FileMutexTable {
  std::mutex mutex;
  // Entries are never removed: the application has a handful of files, and callers keep
  // references to the mutexes.
  std::map<std::string, std::mutex, std::less<>> by_path;
};

FileMutexTable& table() {
  static FileMutexTable instance;
  return instance;
}

}  // namespace

std::mutex& file_mutex(const std::filesystem::path& path) {
  FileMutexTable& files = table();
  const auto guard = lock_named(files.mutex, "file lock table");
  return files.by_path.try_emplace(normalize_path_text(path.native())).first->second;
}

std::unique_lock<std::mutex> lock_file(const std::filesystem::path& path,
                                       std::string_view lock_name) {
  return lock_named(file_mutex(path), lock_name);
}

}  // namespace bw
