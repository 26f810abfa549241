#pragma once
// The files an update makes beside the installed bundle: the downloaded package and the folder
// it unpacks into. Each is locked while it is in use, so the start of another copy of the
// program can tell what an earlier attempt left (a quit, a crash, a lost power) from what a
// running update still needs, and removes only the former.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// A locked sibling of the bundle, removed with everything in it when this is destroyed.
class UpdateFile {
 public:
  enum class Kind { download, staging };

  // Creates ".<bundle name>.download-<random>" (a file) or ".<bundle name>.update-<random>"
  // (a folder) beside `bundle` and locks it.
  static std::expected<UpdateFile, std::string> create(const std::filesystem::path& bundle,
                                                       Kind kind);

  UpdateFile(UpdateFile&& other) noexcept;
  UpdateFile& operator=(UpdateFile&&) = delete;
  UpdateFile(const UpdateFile&) = delete;
  ~UpdateFile();

  const std::filesystem::path& path() const { return path_; }
  // The open file, for writing a download into; -1 for a folder.
  int write_fd() const { return kind_ == Kind::download ? fd_ : -1; }

 private:
  UpdateFile(std::filesystem::path path, Kind kind, int fd)
      : path_(std::move(path)), kind_(kind), fd_(fd) {}

  std::filesystem::path path_;
  Kind kind_;
  int fd_ = -1;  // holds the lock
};

// Removes every download and unpack folder of an earlier attempt beside `bundle` that no
// running update holds. Gives the names it removed.
std::vector<std::string> remove_update_leftovers(const std::filesystem::path& bundle);

}  // namespace bw
