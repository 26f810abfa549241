#pragma once

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace bw {

// Whether a folder named by a symbolic link is read through the link.
enum class LinkedFolder { refused, followed };

// The entries of one folder, one at a time in listing order, "." and ".." left out. The folder
// is opened with its trailing slashes removed, so a link naming it is read through only when
// followed: refused, a link names no folder (the open fails with ELOOP or ENOTDIR).
class FolderReader {
 public:
  explicit FolderReader(const std::filesystem::path& folder,
                        LinkedFolder link = LinkedFolder::refused);
  // The entries of the folder held open as `folder_fd` (a descriptor of any kind, O_PATH
  // included), read through an opening of its own, so the folder listed is that very one.
  static FolderReader held(int folder_fd);

  bool is_open() const { return listing_ != nullptr; }
  // The descriptor the folder is read through, to look its entries up in; -1 when not open.
  int fd() const { return listing_ ? ::dirfd(listing_.get()) : -1; }
  // The next entry's name, valid until the next call; nothing at the end of the folder or
  // when it cannot be read further (error() tells which).
  std::optional<std::string_view> next();
  // The system error of the failed open or read; 0 while nothing failed.
  int error() const { return error_; }

 private:
  FolderReader() : listing_(nullptr, ::closedir) {}
  // Lists the folder open as `fd`, which the reader then owns.
  void take(int fd);

  std::unique_ptr<DIR, int (*)(DIR*)> listing_;
  int error_ = 0;
};

}  // namespace bw
