#pragma once
// Where other file systems meet a tree. A measurement or a removal stays on the file system of
// the path it was given, as du -x and rm --one-file-system do, and also stops at a bind mount of
// a folder of the same device, which the device number alone cannot tell.

#include <sys/stat.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace bw {

// True when the entry that `st` describes (read without following it, by statx) is the root of
// a mount, or lies on another device than `device`: something of another file system.
bool on_other_file_system(const struct statx& st, dev_t device);

// The device of a statx result, as stat's st_dev gives it.
dev_t statx_device(const struct statx& st);

// The mount points in a table of the kernel's mountinfo form that lie at or below `root`
// (compared component by component), in table order. Fields escape white space and the
// backslash as three octal digits.
std::vector<std::filesystem::path> mounts_at_or_below(std::string_view mountinfo,
                                                      const std::filesystem::path& root);

// The same from this process's own mount table; `real_root` must be a path without links, as
// the table names mount points. The errno when the table cannot be read.
std::expected<std::vector<std::filesystem::path>, int> mounts_at_or_below(
    const std::filesystem::path& real_root);

// Undoes the table's octal escapes ("\040" is a space).
std::string unescape_mount_field(std::string_view field);

}  // namespace bw
