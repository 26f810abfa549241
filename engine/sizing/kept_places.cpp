/*
 * Walks a folder's tree depth first, on an explicit stack of open listings, and tells callbacks of
 * the entries a removal keeps and of the folders that stay whole. Every folder is opened through
 * its parent's descriptor by name, never through a link. A folder on another file system than the
 * top one is skipped. A visitor returning false ends the search with success, and a folder that
 * cannot be read ends it with its errno.
 */
#include "sizing/kept_places.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "walk/mount_table.hpp"

namespace bw {
namespace fs = std::filesystem;
namespace {

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

// The listing owns the folder's descriptor. `path` is the caller's path joined with the names
// below it, used to name the children.
struct OpenFolder {
  Listing listing;
  fs::path path;
};

// The folder `name` below `dir` for listing, never through a link; nullopt for a folder on
// another file system than `device`, which a removal never enters.
std::expected<std::optional<Listing>, int> open_folder(int dir, const char* name, dev_t device) {
  // O_NOFOLLOW fails a link with ELOOP and O_DIRECTORY fails a non-folder with ENOTDIR; the caller
  // skips both.
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  struct statx st {};
  // Looks at the folder through its open descriptor, so it judges the very folder that will be
  // listed.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_INO, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  if (on_other_file_system(st, device)) {
    ::close(fd);
    return std::nullopt;
  }
  // On success the DIR takes over the descriptor and closedir closes it, so only a failure closes
  // it here.
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(error);
  }
  return Listing(listing, ::closedir);
}

// "." and ".." lead back to the folder or up out of it.
bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

std::expected<void, int> visit_kept_places(int dir, const char* name, const fs::path& path,
                                           const PlaceTest& keep, const PlaceVisitor& found,
                                           const FolderTest& stays, const PlaceVisitor& staying) {
  struct statx top {};
  if (::statx(dir, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &top) !=
      0) {
    return std::unexpected(errno);
  }
  // Success with nothing told: neither test is given, or the top is not a folder.
  if ((!keep && !stays) || !S_ISDIR(top.stx_mode)) return {};
  const dev_t device = statx_device(top);
  std::vector<OpenFolder> stack;
  auto first = open_folder(dir, name, device);
  if (!first) return std::unexpected(first.error());
  if (!*first) return {};
  stack.push_back({std::move(**first), path});
  while (!stack.empty()) {
    // readdir returns null both at the end and on an error; only a nonzero errno tells them apart.
    errno = 0;
    const dirent* child = ::readdir(stack.back().listing.get());
    if (!child) {
      if (errno != 0) return std::unexpected(errno);
      stack.pop_back();
      continue;
    }
    if (is_dot_entry(child->d_name)) continue;
    fs::path child_path = stack.back().path / child->d_name;
    if (keep && keep(child_path)) {
      if (!found(child_path)) return {};
      continue;
    }
    // DT_UNKNOWN comes from file systems that leave the type out; opening the entry then decides.
    if (child->d_type != DT_DIR && child->d_type != DT_UNKNOWN) continue;
    if (stays && stays(::dirfd(stack.back().listing.get()), child->d_name)) {
      if (!staying(child_path)) return {};
      continue;
    }
    auto folder = open_folder(::dirfd(stack.back().listing.get()), child->d_name, device);
    if (!folder) {
      // An entry that is no folder after all (the listing did not say) holds nothing.
      if (folder.error() == ENOTDIR || folder.error() == ELOOP || folder.error() == ENOENT)
        continue;
      return std::unexpected(folder.error());
    }
    // Pushing makes the next readdir read the child first. The parent's listing stays open until
    // the child's is done.
    if (*folder) stack.push_back({std::move(**folder), std::move(child_path)});
  }
  return {};
}

}  // namespace bw
