/*
 * Opens a folder, hands the descriptor to a directory stream and reads names from it, keeping the
 * errno of whichever step fails; a reader whose opening failed stays closed and yields nothing.
 */
#include "walk/folder_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "policy/path_lexical.hpp"

namespace bw {

FolderReader::FolderReader(const std::filesystem::path& folder, LinkedFolder link)
    : FolderReader() {
  const std::string path = without_trailing_slashes(folder.native());
  const int flags =
      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (link == LinkedFolder::refused ? O_NOFOLLOW : 0);
  take(::open(path.c_str(), flags));
}

FolderReader FolderReader::held(int folder_fd) {
  FolderReader reader;
  reader.take(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return reader;
}

void FolderReader::take(int fd) {
  if (fd < 0) {
    error_ = errno;
    return;
  }
  listing_.reset(::fdopendir(fd));
  if (!listing_) {
    // When fdopendir fails, the stream never took the descriptor, so it is closed here.
    error_ = errno;
    ::close(fd);
  }
}

std::optional<std::string_view> FolderReader::next() {
  if (!listing_) return std::nullopt;
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first and only a set
    // errno marks a failure.
    errno = 0;
    const dirent* entry = ::readdir(listing_.get());
    if (entry == nullptr) {
      if (errno != 0) error_ = errno;
      return std::nullopt;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") return name;
  }
}

}  // namespace bw
