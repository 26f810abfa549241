/*
 * Turns a mountinfo table into the list of browsable volumes. Each line is split into
 * space-separated fields, and its device number, mount point, type and source are parsed; lines of
 * a type outside kLocalTypes are dropped. Labels come from one pass over a folder of links, keyed
 * by the device number each link resolves to. A mount's label is looked up first by its own device
 * and then by its source device. Space comes from statvfs on the mount point, and a mount it
 * cannot read is skipped.
 */
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

#include "platform/volumes.hpp"
#include "storage/whole_file.hpp"
#include "support/saturating.hpp"
#include "walk/mount_table.hpp"

namespace bw {
namespace {

// File systems that live on local block storage (or, for overlay, on top of it). Everything
// else is left out: kernel views (proc, sysfs, cgroup, debugfs, ...), memory file systems
// (tmpfs, ramfs, devtmpfs), network and user-space mounts, and read-only package images
// (squashfs, erofs) that are mounted for the system rather than browsed.
constexpr std::array<std::string_view, 22> kLocalTypes = {
    "apfs",    "bcachefs", "btrfs",    "exfat",   "ext2", "ext3",  "ext4",   "f2fs",
    "fuseblk", "hfs",      "hfsplus",  "iso9660", "jfs",  "msdos", "nilfs2", "ntfs",
    "ntfs3",   "overlay",  "reiserfs", "udf",     "vfat", "xfs",
};

// Value of one hexadecimal digit of either case, or -1 for any other character, so a single call
// tests validity and gives the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Label link names escape unsafe bytes as \xHH.
std::string unescape_hex(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Needs four bytes from i on, since i + 3 < size. A "\x" at the very end, or one followed by a
    // non-hex character, is copied byte by byte as it stands. A full escape becomes one byte of
    // value 16 * first digit + second digit.
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        hex_digit(name[i + 2]) >= 0 && hex_digit(name[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(name[i + 2]) * 16 + hex_digit(name[i + 3])));
      // Skips the x and the first digit; the loop's ++i then steps past the second digit.
      i += 3;
    } else {
      out.push_back(name[i]);
    }
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (start < line.size()) {
    // find gives npos when no space is left, and min clamps that to the end, so the last field is
    // still taken.
    const std::size_t end = std::min(line.find(' ', start), line.size());
    // Runs of spaces give empty ranges, which are dropped, so field positions count only non-empty
    // fields.
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

std::optional<dev_t> parse_device(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  unsigned major_number = 0;
  unsigned minor_number = 0;
  const auto major_end = field.data() + colon;
  const auto minor_end = field.data() + field.size();
  // Each number must end exactly at its bound, so trailing characters such as "8:1x" make the
  // field invalid.
  if (std::from_chars(field.data(), major_end, major_number).ptr != major_end ||
      std::from_chars(major_end + 1, minor_end, minor_number).ptr != minor_end) {
    return std::nullopt;
  }
  return makedev(major_number, minor_number);
}

// Device number to label, from the links in `labels_dir`.
std::map<dev_t, std::string> read_labels(const std::filesystem::path& labels_dir) {
  std::map<dev_t, std::string> labels;
  std::error_code ec;
  // A missing or unreadable folder sets ec and yields no labels. An error while advancing stops
  // the loop and keeps the labels read so far.
  for (std::filesystem::directory_iterator it(labels_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    struct stat target {};
    // stat follows the link, so st_rdev is the device number of the node it points to. Links that
    // do not resolve are skipped.
    if (::stat(it->path().c_str(), &target) != 0) continue;
    // emplace keeps the first name read when two links resolve to the same device.
    labels.emplace(target.st_rdev, unescape_hex(it->path().filename().native()));
  }
  return labels;
}

// The parts of one mountinfo line that the volume list needs; mount, type and source are passed
// through unescape_mount_field.
struct MountLine {
  dev_t device = 0;
  std::filesystem::path mount;
  std::string fs_type;
  std::string source;
};

// Fields: id, parent, major:minor, root, mount point, options, optional fields..., "-", type,
// source, super options.
std::optional<MountLine> parse_mount_line(std::string_view line) {
  const std::vector<std::string_view> fields = split_fields(line);
  // "-" is found by value, so type and source are taken relative to it however many optional
  // fields come before it.
  const auto separator = std::find(fields.begin(), fields.end(), "-");
  // Requires the six fixed fields before "-" and type, source and super options after it; anything
  // shorter yields no mount.
  if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
      fields.end() - separator < 3) {
    return std::nullopt;
  }
  const std::optional<dev_t> device = parse_device(fields[2]);
  if (!device) return std::nullopt;
  return MountLine{*device, unescape_mount_field(fields[4]), unescape_mount_field(separator[1]),
                   unescape_mount_field(separator[2])};
}

std::string label_of(const MountLine& mount, const std::map<dev_t, std::string>& labels) {
  if (const auto found = labels.find(mount.device); found != labels.end()) return found->second;
  // Some file systems (btrfs) report an anonymous device number; the source device tells.
  struct stat source {};
  // Only a source that is an absolute path is tried with stat.
  if (mount.source.starts_with('/') && ::stat(mount.source.c_str(), &source) == 0) {
    if (const auto found = labels.find(source.st_rdev); found != labels.end()) {
      return found->second;
    }
  }
  return {};
}

}  // namespace

bool is_local_volume_type(std::string_view fs_type) {
  // An exact, case-sensitive match against one of the 22 names.
  return std::find(kLocalTypes.begin(), kLocalTypes.end(), fs_type) != kLocalTypes.end();
}

std::vector<MountedVolume> volumes_from_mountinfo(std::string_view mountinfo,
                                                  const std::filesystem::path& labels_dir) {
  const std::map<dev_t, std::string> labels = read_labels(labels_dir);
  std::vector<MountedVolume> volumes;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    const std::size_t end = std::min(mountinfo.find('\n', start), mountinfo.size());
    const std::optional<MountLine> mount = parse_mount_line(mountinfo.substr(start, end - start));
    // start moves past the newline before any line is skipped, so a rejected line cannot stall the
    // loop. A last line without a newline is still read.
    start = end + 1;
    if (!mount || !is_local_volume_type(mount->fs_type)) continue;
    struct statvfs space {};
    if (::statvfs(mount->mount.c_str(), &space) != 0) continue;
    // Byte sizes are block counts times f_frsize, multiplied with sat_mul.
    volumes.push_back(MountedVolume{label_of(*mount, labels), mount->mount,
                                    sat_mul(space.f_blocks, space.f_frsize),
                                    sat_mul(space.f_bavail, space.f_frsize)});
  }
  return volumes;
}

std::vector<MountedVolume> list_local_volumes() {
  const auto mountinfo = read_whole_file("/proc/self/mountinfo");
  // An unreadable table gives an empty list, the same as a system with no local volumes.
  if (!mountinfo) return {};
  return volumes_from_mountinfo(*mountinfo, "/dev/disk/by-label");
}

}  // namespace bw
