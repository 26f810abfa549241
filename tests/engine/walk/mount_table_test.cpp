// The mount table as the kernel writes it: which mount points lie in a tree.

#include "walk/mount_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace bw {
namespace {

using Paths = std::vector<std::filesystem::path>;

// The fifth field of each line is the mount point, with a space written as \040; the last line
// cannot be parsed and must be skipped without failing the whole table.
constexpr std::string_view kTable =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "40 22 0:35 / /home/u/Library/Caches/app/share rw - nfs srv:/x rw\n"
    "41 22 254:0 /tmp/a /home/u/Library/Caches/app\\040copy/mnt rw - ext4 /dev/vda rw\n"
    "42 22 0:36 / /home/u/Library/Caches/apple rw - tmpfs tmpfs rw\n"
    "43 22 0:37 / /home/u/Library/Caches/app rw - fuse x rw\n"
    "malformed line\n";

// Matching is by whole path components: .../apple and .../app\040copy are not under .../app, a
// trailing slash on the root is ignored, a root inside a mount yields nothing, and results keep
// table order.
TEST(MountTable, ListsTheMountPointsAtOrBelowARoot) {
  const struct {
    const char* root;
    Paths expected;
  } cases[] = {
      {"/home/u/Library/Caches/app",
       {"/home/u/Library/Caches/app/share", "/home/u/Library/Caches/app"}},
      {"/home/u/Library/Caches/app copy/", {"/home/u/Library/Caches/app copy/mnt"}},
      {"/home/u/Library/Caches/app/share/x", {}},
      {"/home/u/Library/Logs", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mounts_at_or_below(kTable, c.root), c.expected) << c.root;
  }
  // From "/" all five well-formed lines qualify, including the root mount itself.
  EXPECT_EQ(mounts_at_or_below(kTable, "/").size(), 5u);
}

TEST(MountTable, UndoesOctalEscapes) {
  EXPECT_EQ(unescape_mount_field("a\\040b\\011c\\134d\\012"), "a b\tc\\d\n");
  // An escape needs exactly three octal digits; a truncated one, or one with an 8 or 9, is kept
  // literally.
  EXPECT_EQ(unescape_mount_field("end\\04"), "end\\04");
  EXPECT_EQ(unescape_mount_field("not\\089octal"), "not\\089octal");
}

}  // namespace
}  // namespace bw
