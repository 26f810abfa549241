/*
 * Finds mount points at or below a root: the kernel's mountinfo table is read whole, each line's
 * fifth field is unescaped and normalized, and the points lexically within the root are kept. A
 * statx helper tells whether one entry is a mount root or lies on another device.
 */
#include "walk/mount_table.hpp"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "policy/path_lexical.hpp"

namespace bw {
namespace {

bool is_octal(char c) { return c >= '0' && c <= '7'; }

// The fifth space-separated field of a mountinfo line: the mount point.
std::string_view mount_point_field(std::string_view line) {
  std::size_t start = 0;
  // Four spaces are skipped so start lands on the fifth field; a line with fewer yields an empty
  // view, which the caller skips.
  for (int field = 0; field < 4; ++field) {
    start = line.find(' ', start);
    if (start == std::string_view::npos) return {};
    ++start;
  }
  // When no space follows, find gives npos, the subtraction wraps to a huge count, and substr
  // takes the rest of the line.
  return line.substr(start, line.find(' ', start) - start);
}

std::expected<std::string, int> read_mount_table() {
  const int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0) break;
    if (got < 0) {
      // A read interrupted by a signal is retried, not reported.
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return std::unexpected(error);
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

}  // namespace

dev_t statx_device(const struct statx& st) { return makedev(st.stx_dev_major, st.stx_dev_minor); }

bool on_other_file_system(const struct statx& st, dev_t device) {
  // The mount-root attribute catches a bind mount of a folder on the same device, where the device
  // numbers alone would match.
  return (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0 || statx_device(st) != device;
}

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The check i + 3 < size makes sure three digits follow the backslash. Only such a sequence is
    // decoded, for example "\134" gives 1*64 + 3*8 + 4 = 92, a backslash; anything else is copied
    // unchanged.
    if (field[i] == '\\' && i + 3 < field.size() && is_octal(field[i + 1]) &&
        is_octal(field[i + 2]) && is_octal(field[i + 3])) {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                      (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

std::vector<std::filesystem::path> mounts_at_or_below(std::string_view mountinfo,
                                                      const std::filesystem::path& root) {
  const std::string base = normalize_path_text(root.native());
  std::vector<std::filesystem::path> found;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    // The last line may have no newline; min clamps npos to the end of the text.
    const std::size_t end = std::min(mountinfo.find('\n', start), mountinfo.size());
    const std::string_view field = mount_point_field(mountinfo.substr(start, end - start));
    start = end + 1;
    if (field.empty()) continue;
    std::string point = normalize_path_text(unescape_mount_field(field));
    if (normal_path_within(base, point)) found.emplace_back(std::move(point));
  }
  return found;
}

std::expected<std::vector<std::filesystem::path>, int> mounts_at_or_below(
    const std::filesystem::path& real_root) {
  auto table = read_mount_table();
  if (!table) return std::unexpected(table.error());
  return mounts_at_or_below(*table, real_root);
}

}  // namespace bw
