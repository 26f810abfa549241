/*
 * Checks an update package twice. First each line of tar's verbose listing is checked by its type
 * letter and permission characters. Then the unpacked tree is checked by stat, relative to an
 * opened root folder. Each check stops at the first refused entry, and links are resolved by the
 * kernel while held beneath the root.
 */
#include "shell/updater/package_contents.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <fmt/format.h>

#include "support/utf8_text.hpp"

namespace bw {
namespace {

// A name in a message is cut to one line of at most 200 bytes.
constexpr std::size_t kShownNameBytes = 200;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The entry's name: what follows the listing's "HH:MM " column.
std::string_view listed_name(std::string_view line) {
  // Starts past the ten-character mode column. In "-rwxr-xr-x 0/0 19 2026-01-01 00:00 name" the
  // first "DD:DD " match is "00:00 ", giving "name". With no match, the whole line is used.
  for (std::size_t i = 10; i + 6 <= line.size(); ++i) {
    if (is_digit(line[i]) && is_digit(line[i + 1]) && line[i + 2] == ':' && is_digit(line[i + 3]) &&
        is_digit(line[i + 4]) && line[i + 5] == ' ') {
      return line.substr(i + 6);
    }
  }
  return line;
}

// For example: "the update package holds a FIFO: name".
std::string refused(std::string_view what, std::string_view name) {
  return fmt::format("the update package holds {}: {}", what,
                     first_lines(name, 1, kShownNameBytes));
}

// The kind of entry a listing's type letter names, when it is one the application may hold.
const char* refused_kind(char type) {
  switch (type) {
    case '-':  // a regular file
    case 'h':  // a hard link to another file of the package
    case 'd':
    case 'l':
      return nullptr;
    case 'c':
      return "a character device";
    case 'b':
      return "a block device";
    case 'p':
      return "a FIFO";
    case 's':
      return "a socket";
    default:
      return "an entry that is not a file, folder or link";
  }
}

const char* refused_mode(mode_t mode) {
  // Only the first fault found is named, checked as setuid, then setgid, then world-writable.
  if ((mode & S_ISUID) != 0) return "a setuid file";
  if ((mode & S_ISGID) != 0) return "a setgid file";
  if ((mode & S_IWOTH) != 0) return "an entry anyone may write";
  return nullptr;
}

const char* refused_file_type(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode)) return nullptr;
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  return "an entry that is not a file, folder or link";
}

// A lookup held beneath a folder that walks ".." is refused with EAGAIN whenever anything on
// the machine is renamed or mounted meanwhile; the kernel asks for the lookup to be tried again.
constexpr int kBeneathLookupAttempts = 1000;

// O_PATH opens the entry without reading it, and a final link is followed to its target.
// RESOLVE_BENEATH refuses any step out of root, and RESOLVE_NO_MAGICLINKS refuses /proc-style
// links. After the last EAGAIN, -1 comes back with errno still EAGAIN.
long open_beneath(int root, const std::filesystem::path& relative) {
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  for (int attempt = 0; attempt < kBeneathLookupAttempts; ++attempt) {
    fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  return fd;
}

// Follows the link at `relative` (below the folder `root`) the way the kernel does, refusing
// any step out of `root`: a ".." past it, an absolute target, or a link on the way that leads
// out.
std::expected<void, std::string> check_link(int root, const std::filesystem::path& relative) {
  const long fd = open_beneath(root, relative);
  if (fd >= 0) {
    ::close(static_cast<int>(fd));
    return {};
  }
  const std::string name = path_text(relative);
  // EXDEV is what a lookup held beneath root gives for a step out of it. Any other errno, EAGAIN
  // included, is reported as an error rather than a refusal.
  switch (errno) {
    case EXDEV:
      return std::unexpected(refused("a link that leads out of the application", name));
    case ENOENT:
    case ENOTDIR:
      return std::unexpected(refused("a link to nothing", name));
    case ELOOP:
      return std::unexpected(refused("a loop of links", name));
    default:
      return std::unexpected(
          fmt::format("cannot check the link {}: {}", name, std::strerror(errno)));
  }
}

}  // namespace

std::expected<void, std::string> check_listed_entry(std::string_view line) {
  // Ten characters is the width of the mode column, so a shorter line cannot be read.
  if (line.size() < 10) return std::unexpected(refused("an unreadable entry", line));
  const char type = line[0];
  if (const char* kind = refused_kind(type)) {
    return std::unexpected(refused(kind, listed_name(line)));
  }
  if (type == 'l') return {};  // a link's own mode means nothing
  mode_t mode = 0;
  // Positions 3 and 6 are the owner's and group's execute places, where "s" or "S" marks setuid or
  // setgid; position 8 is others' write. For example, "-rwsr-xr-x" gives a setuid file.
  if (line[3] == 's' || line[3] == 'S') mode |= S_ISUID;
  if (line[6] == 's' || line[6] == 'S') mode |= S_ISGID;
  if (line[8] == 'w') mode |= S_IWOTH;
  if (const char* what = refused_mode(mode)) {
    return std::unexpected(refused(what, listed_name(line)));
  }
  return {};
}

std::expected<void, std::string> check_package_listing(const std::filesystem::path& listing) {
  std::ifstream in(listing, std::ios::binary);
  if (!in) return std::unexpected("cannot read the update package's listing");
  std::string line;
  while (std::getline(in, line)) {
    if (auto checked = check_listed_entry(line); !checked) return checked;
  }
  // getline stops with failbit at the end of the file, so only badbit means the read failed.
  if (in.bad()) return std::unexpected("cannot read the update package's listing");
  return {};
}

std::expected<void, std::string> check_unpacked_bundle(const std::filesystem::path& bundle) {
  namespace fs = std::filesystem;
  // O_NOFOLLOW and O_DIRECTORY refuse a bundle path that is itself a link or not a folder, and
  // root anchors every later lookup.
  const int root = ::open(bundle.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root < 0) {
    return std::unexpected(
        fmt::format("cannot open {}: {}", path_text(bundle), std::strerror(errno)));
  }
  struct CloseRoot {
    int fd;
    ~CloseRoot() { ::close(fd); }
  } close_root{root};

  std::error_code error;
  // With no options the walk does not descend into linked folders. An iteration error ends the
  // loop and is reported after it.
  fs::recursive_directory_iterator walk(bundle, fs::directory_options::none, error);
  for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    const fs::path relative = walk->path().lexically_relative(bundle);
    struct stat info {};
    // AT_SYMLINK_NOFOLLOW stats the link itself, not its target.
    if (::fstatat(root, relative.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      return std::unexpected(
          fmt::format("cannot check {}: {}", path_text(relative), std::strerror(errno)));
    }
    if (const char* kind = refused_file_type(info.st_mode)) {
      return std::unexpected(refused(kind, path_text(relative)));
    }
    if (S_ISLNK(info.st_mode)) {
      if (auto inside = check_link(root, relative); !inside) return inside;
      continue;
    }
    if (const char* what = refused_mode(info.st_mode)) {
      return std::unexpected(refused(what, path_text(relative)));
    }
  }
  if (error) {
    return std::unexpected(fmt::format("cannot check the unpacked update: {}", error.message()));
  }
  return {};
}

std::string first_lines(std::string_view text, std::size_t max_lines, std::size_t max_bytes) {
  std::size_t end = 0;
  // Each counted line moves end past its newline: "a\nb\nc" with max_lines 2 gives end 4, keeping
  // "a\nb\n".
  for (std::size_t line = 0; line < max_lines && end < text.size(); ++line) {
    const std::size_t newline = text.find('\n', end);
    end = newline == std::string_view::npos ? text.size() : newline + 1;
  }
  std::string_view kept = text.substr(0, end);
  if (kept.size() > max_bytes) {
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
    kept = kept.substr(0, cut);
  }
  // Only leftover text other than whitespace counts as shortened; in the example "c" remains, so
  // the result is "a\nb…".
  const bool shortened =
      text.substr(kept.size()).find_first_not_of(" \t\r\n") != std::string_view::npos;
  // Trailing newlines, carriage returns and spaces are dropped, but tabs are kept.
  while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r' || kept.back() == ' ')) {
    kept.remove_suffix(1);
  }
  std::string shown(kept);
  if (shortened) shown += "…";
  return shown;
}

}  // namespace bw
