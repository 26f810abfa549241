/*
 * Pins a path so that later steps reach the same object even if a folder above it is swapped for a
 * link. anchor_path makes the path absolute and resolves only its parent with realpath. It then
 * opens that real parent through open_dir_without_links, which walks down from the root one
 * component at a time with O_NOFOLLOW. The last component is kept as a bare name and is never
 * resolved. hold_to_place ties the pinned entry to a scan record, and still_recorded lets later
 * steps check that record again just before they act.
 */
#include "removal/anchored_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include "support/utf8_text.hpp"

namespace bw {
namespace fs = std::filesystem;

std::string os_error_text(int error_number) { return std::system_category().message(error_number); }

namespace {

// Opens one component below `dir` without following it and makes sure it is a folder: with
// O_PATH and O_NOFOLLOW the kernel would otherwise hand back the link itself.
std::expected<UniqueFd, int> open_child_dir(int dir, const char* name, int flags) {
  UniqueFd fd(::openat(dir, name, flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(errno);
  if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
  return fd;
}

// `path` without the separators at its end ("/" stays "/").
std::string without_trailing_separators(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::expected<UniqueFd, int> open_dir_without_links(const fs::path& real_dir, int flags) {
  if (!real_dir.is_absolute()) return std::unexpected(EINVAL);
  std::vector<std::string> names;
  for (const fs::path& component : real_dir.relative_path()) {
    const std::string& name = component.native();
    if (name.empty() || name == ".") continue;
    // A real path holds no "..", since one would step back up during the descent, so it is refused
    // with EINVAL rather than walked.
    if (name == "..") return std::unexpected(EINVAL);
    names.push_back(name);
  }
  // The root alone gets the caller's flags directly. Otherwise every folder above the last is
  // opened O_PATH only, and the loop stops at the first failed step, whose errno the result
  // carries.
  if (names.empty()) return open_child_dir(AT_FDCWD, "/", flags);
  auto dir = open_child_dir(AT_FDCWD, "/", O_PATH);
  for (std::size_t i = 0; dir && i < names.size(); ++i) {
    dir = open_child_dir(dir->get(), names[i].c_str(), i + 1 == names.size() ? flags : O_PATH);
  }
  return dir;
}

std::expected<AnchoredPath, int> anchor_path(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = path.is_absolute() ? path : fs::absolute(path, error);
  if (error) return std::unexpected(error.value());
  // Trailing separators are stripped first because "/a/b/" has an empty filename: it becomes
  // "/a/b", giving the name "b" and the parent "/a".
  const fs::path written(without_trailing_separators(absolute.native()));
  const std::string name = written.filename().native();
  if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);

  // realpath resolves every link in the parent, and the buffer it allocates is released with
  // std::free.
  const std::unique_ptr<char, decltype(&std::free)> real_parent(
      ::realpath(written.parent_path().c_str(), nullptr), &std::free);
  if (!real_parent) return std::unexpected(errno);
  auto parent = open_dir_without_links(real_parent.get(), O_PATH);
  if (!parent) return std::unexpected(parent.error());
  // recorded starts empty, so the entry is acted on unconditionally until hold_to_place sets it.
  return AnchoredPath{std::move(*parent), name, fs::path(real_parent.get()) / name, std::nullopt};
}

bool still_recorded(const AnchoredPath& entry, const struct stat& st) {
  return !entry.recorded || is_recorded_object(*entry.recorded, st);
}

bool still_recorded(const AnchoredPath& entry, const struct statx& st) {
  return !entry.recorded || is_recorded_object(*entry.recorded, st);
}

std::string other_file_system_text(const fs::path& mount_point) {
  return "another file system is mounted at " + path_text(mount_point) + "; it was left as it is";
}

std::expected<void, int> hold_to_place(AnchoredPath& entry, const ObjectPlace& place) {
  struct stat folder {};
  if (::fstat(entry.parent.get(), &folder) != 0) return std::unexpected(errno);
  // The opened parent must be the folder the scan recorded, by device and inode; any other folder
  // means the path now leads somewhere else.
  if (static_cast<std::uint64_t>(folder.st_dev) != place.folder_device ||
      static_cast<std::uint64_t>(folder.st_ino) != place.folder_inode) {
    return std::unexpected(ESTALE);
  }
  // The place is stored before the look below so that still_recorded compares the name against it.
  entry.recorded = place;
  struct stat object {};
  if (::fstatat(entry.parent.get(), entry.name.c_str(), &object, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  if (!still_recorded(entry, object)) return std::unexpected(ESTALE);
  return {};
}

}  // namespace bw
