#include "shell/updater/update_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "support/utf8_text.hpp"

namespace bw {
namespace {

namespace fs = std::filesystem;

std::string prefix(const fs::path& bundle, UpdateFile::Kind kind) {
  return fmt::format(".{}.{}-", bundle.filename().string(),
                     kind == UpdateFile::Kind::download ? "download" : "update");
}

std::string random_suffix() {
  std::array<std::uint8_t, 6> random{};
  random_bytes(random);
  std::string suffix;
  for (auto byte : random) suffix += fmt::format("{:02x}", byte);
  return suffix;
}

bool lock_now(int fd) {
  int r;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

}  // namespace

std::expected<UpdateFile, std::string> UpdateFile::create(const fs::path& bundle, Kind kind) {
  const fs::path path = bundle.parent_path() / (prefix(bundle, kind) + random_suffix());
  int fd = -1;
  if (kind == Kind::download) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } else if (::mkdir(path.c_str(), 0700) == 0) {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      const int code = errno;
      ::rmdir(path.c_str());
      errno = code;
    }
  }
  if (fd < 0) {
    return std::unexpected(
        fmt::format("cannot make {}: {}", path_text(path), std::strerror(errno)));
  }
  // Just made under a name of its own: nobody else holds it.
  lock_now(fd);
  return UpdateFile(path, kind, fd);
}

UpdateFile::UpdateFile(UpdateFile&& other) noexcept
    : path_(std::move(other.path_)), kind_(other.kind_), fd_(std::exchange(other.fd_, -1)) {
  other.path_.clear();
}

UpdateFile::~UpdateFile() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);  // while still locked
  if (fd_ >= 0) ::close(fd_);
}

std::vector<std::string> remove_update_leftovers(const fs::path& bundle) {
  std::vector<std::string> removed;
  const std::string download = prefix(bundle, UpdateFile::Kind::download);
  const std::string staging = prefix(bundle, UpdateFile::Kind::staging);
  std::error_code error;
  for (fs::directory_iterator entry(bundle.parent_path(), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(download) && !name.starts_with(staging)) continue;
    const int fd = ::open(entry->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;  // a link or something else we never made
    struct stat info {};
    const bool ours = ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() &&
                      (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode));
    if (ours && lock_now(fd)) {
      std::error_code ignored;
      fs::remove_all(entry->path(), ignored);
      if (!ignored) removed.push_back(name);
    }
    ::close(fd);
  }
  return removed;
}

}  // namespace bw
