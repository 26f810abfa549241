#include "category_scan/untouched_parts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "policy/path_lexical.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

using Listing = std::unique_ptr<DIR, int (*)(DIR*)>;

struct OpenFolder {
  Listing listing;
  fs::path path;
};

std::optional<Listing> open_listing(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(fd);
  if (!listing) {
    ::close(fd);
    return std::nullopt;
  }
  return Listing(listing, ::closedir);
}

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether this process may take the entries out of a folder of another owner: by its group's or
// everyone's write and search permission.
bool may_empty(const struct stat& st) {
  const bool by_others = (st.st_mode & (S_IWOTH | S_IXOTH)) == (S_IWOTH | S_IXOTH);
  const bool by_group =
      st.st_gid == ::getegid() && (st.st_mode & (S_IWGRP | S_IXGRP)) == (S_IWGRP | S_IXGRP);
  return by_others || by_group;
}

std::optional<UntouchedPart> first_mount_below(const fs::path& real_folder,
                                               const std::vector<fs::path>& mounts) {
  for (const fs::path& point : mounts) {
    if (path_within(real_folder, point) && !paths_equal(point, real_folder)) {
      return UntouchedPart{point, "is on another file system"};
    }
  }
  return std::nullopt;
}

// Folders of another owner below the folder `top` describes, searched depth first; other file
// systems are not entered.
std::optional<UntouchedPart> first_foreign_folder(const fs::path& real_folder,
                                                  const struct stat& top) {
  const uid_t self = ::geteuid();
  std::vector<OpenFolder> stack;
  if (auto first = open_listing(AT_FDCWD, real_folder.c_str())) {
    stack.push_back({std::move(*first), real_folder});
  }
  while (!stack.empty()) {
    const dirent* child = ::readdir(stack.back().listing.get());
    if (!child) {
      stack.pop_back();
      continue;
    }
    if (is_dot_entry(child->d_name)) continue;
    if (child->d_type != DT_DIR && child->d_type != DT_UNKNOWN) continue;
    const int dir = ::dirfd(stack.back().listing.get());
    struct stat st {};
    if (::fstatat(dir, child->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != top.st_dev) {
      continue;
    }
    fs::path path = stack.back().path / child->d_name;
    if (st.st_uid != self && !may_empty(st)) {
      return UntouchedPart{std::move(path), "belongs to another user"};
    }
    if (auto listing = open_listing(dir, child->d_name)) {
      stack.push_back({std::move(*listing), std::move(path)});
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<UntouchedPart> first_untouched_part(const fs::path& real_folder,
                                                  const std::vector<fs::path>& mounts) {
  struct stat top {};
  if (::lstat(real_folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) return std::nullopt;
  if (auto mount = first_mount_below(real_folder, mounts)) return mount;
  // The administrator may empty any folder.
  if (::geteuid() == 0) return std::nullopt;
  return first_foreign_folder(real_folder, top);
}

std::string partly_cleaned_note(const fs::path& item, const UntouchedPart& part) {
  return path_text(item) + " holds " + path_text(part.path) + ", which " + part.why +
         ", so it will not be wholly cleaned.";
}

}  // namespace bw
