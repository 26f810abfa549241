#pragma once
// The files an update makes beside the installed bundle: the downloaded package and the folder
// it unpacks into. Each is locked while it is in use, so the start of another copy of the
// program can tell what an earlier attempt left (a quit, a crash, a lost power) from what a
// running update still needs, and removes only the former. The folder holding the bundle is
// locked too while an update of it runs, so two copies of the program never update it at once.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// Which folder a path names, whatever it is called: a put-back swaps back only the bundle its
// own install put in place.
struct FolderIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FolderIdentity&) const = default;
};
std::optional<FolderIdentity> identity_of(const std::filesystem::path& path);

// A name for what the open descriptor `fd` reaches, however deep it lies: a bundle may sit
// where its staging folder's whole path passes the system's limit.
std::filesystem::path descriptor_path(int fd);

// Removes the folder `path` with everything in it, descending by descriptors without following
// a link: however deep its insides lie, and whatever was swapped for a link meanwhile.
void remove_folder_tree(const std::filesystem::path& path);

// A locked sibling of the bundle, removed with everything in it when this is destroyed.
class UpdateFile {
 public:
  enum class Kind { download, staging };

  // Creates ".<bundle name>.download-<random>" (a file) or ".<bundle name>.update-<random>"
  // (a folder) beside `bundle` and locks it. A bundle name too long to carry is replaced by a
  // digest of it, so the name stays within the system's limit.
  static std::expected<UpdateFile, std::string> create(const std::filesystem::path& bundle,
                                                       Kind kind);

  UpdateFile(UpdateFile&& other) noexcept;
  UpdateFile& operator=(UpdateFile&&) = delete;
  UpdateFile(const UpdateFile&) = delete;
  ~UpdateFile();

  const std::filesystem::path& path() const { return path_; }
  // The open file, for writing a download into; -1 for a folder.
  int write_fd() const { return kind_ == Kind::download ? fd_ : -1; }
  // The open folder of a staging folder (which holds the lock); -1 for a download.
  int folder_fd() const { return kind_ == Kind::staging ? fd_ : -1; }

 private:
  UpdateFile(std::filesystem::path path, Kind kind, int fd)
      : path_(std::move(path)), kind_(kind), fd_(fd) {}

  std::filesystem::path path_;
  Kind kind_;
  int fd_ = -1;  // holds the lock
};

// Written into a staging folder, flushed, just before its swap: the identity of the bundle the
// swap puts in place. While that bundle is the installed one, the folder holds the version it
// replaced.
inline constexpr std::string_view kInstalledMarker = "installed";
std::expected<void, std::string> mark_installed(const UpdateFile& staging,
                                                FolderIdentity installed);

// The exclusive right to update the bundles of one folder, held across every copy of the
// program (a lock on the folder itself, so that nothing is left beside the bundle).
class UpdateLock {
 public:
  // Fails at once, saying why, when another copy holds it.
  static std::expected<UpdateLock, std::string> take(const std::filesystem::path& bundle);
  UpdateLock(UpdateLock&& other) noexcept;
  UpdateLock& operator=(UpdateLock&&) = delete;
  ~UpdateLock();
  int fd() const { return fd_; }

 private:
  explicit UpdateLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

inline constexpr std::string_view kAnotherCopyUpdating =
    "another copy of Brackenwolde is installing an update; try again when it has finished";

// What the start of a version may remove: one that has not shown its page yet keeps the
// version it replaced, which a failed start is put back from.
enum class Leftovers { all, keep_previous_version };

// Removes every download and unpack folder of an earlier attempt beside `bundle` that no
// running update holds (and, with keep_previous_version, that does not hold the version the
// installed bundle replaced). Gives the names it removed.
std::vector<std::string> remove_update_leftovers(const std::filesystem::path& bundle,
                                                 Leftovers which = Leftovers::all);

}  // namespace bw
