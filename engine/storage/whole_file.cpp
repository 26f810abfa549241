#include "storage/whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "crypto/random.hpp"
#include "crypto/sha256.hpp"

namespace bw {
namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// Closes the descriptor unless released; the write path closes it itself to see the error.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A name no other writer picks: the target's name, hidden, with a random suffix.
std::filesystem::path temporary_sibling(const std::filesystem::path& path) {
  std::array<std::uint8_t, 8> suffix{};
  random_bytes(suffix);
  std::filesystem::path name = path;
  name.replace_filename("." + path.filename().native() + ".tmp-" + lower_hex(suffix));
  return name;
}

}  // namespace

std::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_error());
  std::string contents;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (got == 0) break;
    contents.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return contents;
}

std::expected<void, std::error_code> create_parent_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  if (folder.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(error);
  return {};
}

std::expected<void, std::error_code> write_whole_file(const std::filesystem::path& path,
                                                      std::string_view contents) {
  if (auto created = create_parent_folder(path); !created) return created;

  const std::filesystem::path temporary = temporary_sibling(path);
  FileDescriptor fd(
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
  if (!fd.valid()) return std::unexpected(last_error());

  std::error_code error = write_all(fd.get(), contents);
  // Flushed before the rename, so a crash cannot leave the target empty or cut short.
  if (!error && ::fsync(fd.get()) != 0) error = last_error();
  if (::close(fd.release()) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = last_error();
  if (error) {
    ::unlink(temporary.c_str());
    return std::unexpected(error);
  }
  return {};
}

}  // namespace bw
