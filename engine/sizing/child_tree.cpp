#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "policy/path_lexical.hpp"
#include "policy/protected_paths.hpp"
#include "sizing/sizing.hpp"

namespace bw {

ChildSizes scan_child_tree(const std::filesystem::path& given, std::uint64_t budget_secs) {
  ChildSizes result;
  // A folder that is a link gives no children: they would be the children of its target.
  const std::filesystem::path folder = without_trailing_slashes(given.native());
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return result;

  const auto start = std::chrono::steady_clock::now();
  const auto budget = std::chrono::seconds(static_cast<std::int64_t>(budget_secs));
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(fd >= 0 ? ::fdopendir(fd) : nullptr,
                                                    ::closedir);
  if (!listing) {
    result.permission_denied = errno == EPERM || errno == EACCES;
    if (fd >= 0) ::close(fd);
    return result;
  }

  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;

    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed > budget) {
      scan_partial_flag = true;
      break;
    }
    const std::filesystem::path child = folder / name;
    struct stat child_st;
    if (::lstat(child.c_str(), &child_st) == 0 && S_ISLNK(child_st.st_mode)) continue;
    if (name == "node_modules" || is_skipped_dir_name(name) || is_protected(child)) continue;

    const auto left = budget > elapsed ? budget - elapsed : std::chrono::nanoseconds(0);
    PathSize size = walk_size(child, left);
    if (size.permission_denied) result.permission_denied = true;
    result.children.emplace_back(child, size);
  }
  return result;
}

}  // namespace bw
