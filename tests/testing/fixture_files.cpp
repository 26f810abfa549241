/*
 * File-system helpers for building test fixtures: plain, sparse and executable files, Unix
 * sockets, fixed modification times, and counts of allocated blocks for one path or a whole tree.
 * Each helper throws std::runtime_error when the system refuses, so a fixture that cannot be built
 * fails the test instead of skewing it.
 */
#include "testing/fixture_files.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace bw::testing {

void write_file(const std::filesystem::path& path, std::string_view content) {
  // Parent folders come first. With empty content, the file is created empty or truncated to
  // nothing.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream is checked after the write, so a failed open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_sparse_file(const std::filesystem::path& path, std::uint64_t length) {
  // Truncating a new empty file up to the length extends it with a hole, so no data blocks are
  // allocated.
  write_file(path);
  if (truncate(path.c_str(), static_cast<off_t>(length)) != 0) {
    throw std::runtime_error("cannot truncate " + path.string());
  }
}

void write_script(const std::filesystem::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body) + "\n");
  // Mode 0755: the owner has all rights, and group and others can read and execute, so the script
  // runs when found on PATH.
  std::filesystem::permissions(
      path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec);
}

void make_socket(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold a terminating NUL. address is zero-initialised, so copying only the
  // characters leaves that NUL in place.
  if (path.native().size() >= sizeof(address.sun_path)) {
    throw std::runtime_error("socket path too long: " + path.string());
  }
  path.native().copy(address.sun_path, path.native().size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The descriptor is closed whether or not bind worked; the bound socket file stays on disk.
  const bool bound =
      fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind a socket at " + path.string());
}

std::uint64_t allocated_bytes(const std::filesystem::path& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path.string());
  // st_blocks counts 512-byte units whatever the file system's block size, e.g. one 4096-byte
  // block reads as 8.
  return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

std::uint64_t tree_allocated_bytes(const std::filesystem::path& root) {
  std::uint64_t bytes = 0;
  const auto add = [&](const std::filesystem::path& path) {
    struct stat st {};
    // Entries that vanish or cannot be stat'ed add nothing instead of throwing.
    if (lstat(path.c_str(), &st) == 0) bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
  };
  // symlink_status makes a dangling link still count. A link to a folder is counted as the link
  // alone.
  if (!std::filesystem::exists(std::filesystem::symlink_status(root))) return 0;
  add(root);
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(root))) return bytes;
  // The iterator does not follow folder links by default, and lstat sizes each link itself.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) add(entry.path());
  return bytes;
}

void set_mtime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
  // Access and modification times are both set to the same instant. AT_SYMLINK_NOFOLLOW changes a
  // link itself, not its target.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::runtime_error("cannot set mtime of " + path.string());
  }
}

std::map<std::string, std::string> kept_aside(const std::filesystem::path& data) {
  std::map<std::string, std::string> kept;
  // For data /h/stats.json, this matches siblings named stats.json.unreadable-<anything>.
  const std::string prefix = data.filename().string() + ".unreadable-";
  std::error_code error;
  // The error_code form yields no entries, rather than throwing, when the parent folder is
  // missing.
  for (const auto& entry : std::filesystem::directory_iterator(data.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    kept[name] = content.str();
  }
  return kept;
}

}  // namespace bw::testing
